// The output's layout, planned from the Source file's header and what the output's writer holds; see
// image_write.h.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exr_codec.h"
#include "image_file_detail.h"
#include "image_write.h"
#include "ink_channels.h"
#include "output_detail.h"

namespace kv::render {

namespace {

// The pixels a writer is asked to write in `wanted`: straight colour 0.5 under alpha 0.5, premultiplied
// as handed over and as read back (a writer may leave out an alpha that is 1 everywhere); its 16-bit value
// reads back wrong from a file whose bytes are out of order. A sample of fewer than 8 bits gets values
// it holds (alpha 1: 1-bit colour under alpha 0.5 holds no value), a signed one a negative value too.
std::vector<float> probe_pixels(int channels, bool alpha, Sample wanted)
{
    const bool coarse = is_integer(wanted.type) && wanted.bits < 8;
    const float steps = coarse ? static_cast<float>((1 << std::max(wanted.bits, 1)) - 1) : 0;
    const float colour = coarse ? std::max(1.0f, std::round(0.5f * steps)) / steps : 0.5f;
    const float coverage = alpha && !coarse ? 0.5f : 1.0f;
    std::vector<float> pixels(static_cast<size_t>(6 * channels), colour * coverage);
    const auto n = static_cast<size_t>(channels);
    for (size_t i = n - 1; alpha && i < pixels.size(); i += n)
        pixels[i] = coverage;
    if (is_signed_integer(wanted.type)) pixels[0] = -pixels[0];
    return pixels;
}

// What a writer wrote: its channel format, and whether the file holds the channels, alpha and values
// asked, as its reader reads them.
struct Written {
    Sample sample;
    bool layout_kept = true;
    bool values_kept = true;
};

// What the writer for `path` writes when asked for `wanted` in a small image of `channels` channels:
// the image is encoded in memory and read back, since a writer's header does not say which bits per
// sample or which channels it kept, nor whether its reader reads the values back (a 16-bit PPM file
// does not). Nothing when the writer cannot be asked or refuses the request.
std::optional<Written> written_sample(const std::string& target, int channels, bool alpha, Sample wanted)
{
    // A name that no file can have, of the target's format: a reader that takes a proxy may still look
    // for the file by its name (the GIF reader does).
    const std::string path = "/dev/null/probe" + std::filesystem::path(target).extension().string();
    // The encoded bytes outlive the writer, which may still write while it is destroyed.
    OIIO::Filesystem::IOVecOutput encoded;
    auto probe = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec small(3, 2, channels, wanted.type);
    small.alpha_channel = alpha ? channels - 1 : -1;
    // Named as the output's channels are: some readers know alpha by its name.
    small.channelnames =
        channels <= 2 ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
    small.channelnames.resize(static_cast<size_t>(channels - (alpha ? 1 : 0)), "");
    if (alpha) small.channelnames.push_back("A");
    // Some writers take their bits from this alone (the PNM writer's 16 bits).
    if (is_integer(wanted.type)) small.attribute("oiio:BitsPerSample", wanted.bits);
    if (!probe || !probe->supports("ioproxy") || !probe->set_ioproxy(&encoded)) return std::nullopt;
    if (!open_writer(*probe, path, small)) return std::nullopt;
    Written written{{probe->spec().format, stored_bits(probe->spec().format)}};
    const std::vector<float> pixels = probe_pixels(channels, alpha, wanted);
    const bool whole = probe->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && probe->close();
    probe.reset();
    // A writer that cannot write what it opened for (the DPX writer's 32 bits) holds none of it.
    if (!whole) written.layout_kept = written.values_kept = false;
    // Read back through its own reader; a reader that cannot read from memory is not asked (it would
    // open the file of that name).
    OIIO::Filesystem::IOMemReader bytes(encoded.buffer());
    auto reader = OIIO::ImageInput::create(path, false, nullptr, &bytes);
    OIIO::ImageSpec back;
    if (whole && reader && reader->supports("ioproxy") && reader->set_ioproxy(&bytes) &&
        reader->open(path, back)) {
        Sample& s = written.sample;
        s.type = back.format;
        s.bits = back.get_int_attribute("oiio:BitsPerSample", stored_bits(back.format));
        if (s.bits <= 0 || s.bits > stored_bits(back.format)) s.bits = stored_bits(back.format);
        // Grey and alpha in a Targa file read back as two colour channels.
        written.layout_kept = back.nchannels == channels && (!alpha || back.alpha_channel == channels - 1);
        std::vector<float> values(static_cast<size_t>(std::max(back.nchannels, 0)) * 6);
        written.values_kept = back.image_pixels() == 6 && back.nchannels == channels &&
                              reader->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, values.data());
        for (size_t i = 0; written.values_kept && i < values.size(); ++i)
            written.values_kept = std::fabs(values[i] - pixels[i]) <= 0.1f; // lossy codecs pass
        reader->close();
    }
    return written;
}

// The sample to hand a writer that cannot be asked (one that writes only by name): the wanted one, for
// it to convert as it takes it, but half as float, which every writer of floating point takes (a FITS
// writer given half writes a file it cannot read back); 8 bits alone into HEIF. FITS files hold
// unsigned 8-bit, signed 16- and 32-bit integers and double: other integers go as float (its writer
// stores uint16 as signed 16 bits, with other values). Other writers get no signed integers (the RLA
// writer stores their bits as unsigned ones) nor double (its RLA file does not read back).
Sample unasked_sample(const Output_Plan& plan, Sample wanted)
{
    const OIIO::TypeDesc t = wanted.type;
    if (plan.format_name == "heif") return {OIIO::TypeDesc::UINT8, 8};
    const bool fits = plan.format_name == "fits";
    const bool fits_holds = t == OIIO::TypeDesc::UINT8 || t == OIIO::TypeDesc::INT16 ||
                            t == OIIO::TypeDesc::INT32 || !is_integer(t);
    if (t == OIIO::TypeDesc::HALF || (fits && !fits_holds) ||
        (!fits && (is_signed_integer(t) || t == OIIO::TypeDesc::DOUBLE)))
        return {OIIO::TypeDesc::FLOAT, 32};
    return wanted;
}

// Limits of writers that cannot be asked in memory, or answer wrongly, as their files show.
void add_known_limits(Output_Plan& plan)
{
    const std::string& format = plan.format_name;
    // The DPX writer, which claims any number of channels, aborts the process on two.
    if (format == "dpx") plan.holds_count[2] = false;
    // A Z file holds one channel; its writer says so only when it is handed more.
    if (format == "zfile")
        for (int n = 2; n <= 4; ++n)
            plan.holds_count[n] = false;
    // Grey and alpha in an SGI file read back as two colour channels.
    if (format == "sgi") plan.holds_count[2] = false;
    // A FITS file reads back without alpha; a HEIF file holds colour alone, or with alpha.
    if (format == "fits") plan.holds_alpha = false;
    if (format == "heif") plan.holds_count[1] = plan.holds_count[2] = false;
}

// The sample that `plan`'s writer takes for `wanted`: the smallest that holds every value of it, or
// else the most precise it writes. Asked in the planned layout where the format holds it: a writer may
// keep colour at a depth at which it loses alpha (16-bit IFF).
Sample nearest_sample(const Output_Plan& plan, Sample wanted)
{
    const int planned = (plan.grey ? 1 : 3) + (plan.alpha ? 1 : 0);
    int count = 4;
    for (int n : {planned, 4, 3, 1, 2})
        if (plan.holds_count[n]) {
            count = n;
            break;
        }
    const bool alpha = plan.holds_alpha && (count == 2 || count == 4);
    // The RLA writer's 10- and 12-bit samples lose bits of some values (458 of 1023 reads back as 202):
    // its files get the whole 16 bits, which hold every value.
    if (plan.format_name == "rla" && is_integer(wanted.type)) wanted.bits = stored_bits(wanted.type);
    const auto writer = OIIO::ImageOutput::create(plan.path);
    const bool askable = writer && writer->supports("ioproxy");
    std::optional<Sample> holding, best;
    for (Sample s : candidate_samples(wanted)) {
        const std::optional<Written> asked = written_sample(plan.path, count, alpha, s);
        if (!asked && !askable) return unasked_sample(plan, wanted);
        if (!asked || !asked->values_kept) continue; // refused, or not what its reader reads back
        const Sample& written = asked->sample;
        if (sample_holds(written, wanted)) {
            if (!holding || written.type.size() < holding->type.size()) holding = written;
        } else if (!best || nearer(written, *best, wanted)) {
            best = written;
        }
    }
    return holding ? *holding : best ? *best : wanted;
}

std::string names_of(const std::vector<const Output_Channel*>& channels)
{
    std::vector<Output_Channel> named;
    for (const Output_Channel* c : channels)
        named.push_back(*c);
    return channel_names_text(named);
}

// The smallest sample that holds every one of the channels' wanted samples.
Sample common_sample(const std::vector<std::pair<Output_Channel*, Sample>>& wanted)
{
    std::vector<Sample> samples;
    for (const auto& w : wanted)
        samples.push_back(w.second);
    return common_sample(samples);
}

// Sets each channel's written type from its wanted one, saying every change; the bits per sample of a
// format shared by all channels go to `plan.bits_per_sample`.
void choose_types(Output_Plan& plan, const std::vector<std::pair<Output_Channel*, Sample>>& wanted)
{
    std::vector<std::pair<Output_Channel*, Sample>> written;
    if (plan.per_channel_formats) {
        std::map<std::pair<std::string, int>, Sample> nearest;
        for (const auto& [channel, sample] : wanted) {
            const std::pair<std::string, int> key{sample.type.c_str(), sample.bits};
            const auto known = nearest.find(key);
            written.emplace_back(channel, known != nearest.end()
                                              ? known->second
                                              : (nearest[key] = nearest_sample(plan, sample)));
        }
        // An RLA file's further channels share one format (each in its own, they read back renamed and
        // changed).
        std::vector<std::pair<Output_Channel*, Sample>> further;
        for (const auto& w : wanted)
            if (w.first->rendered < 0) further.push_back(w);
        if (plan.format_name == "rla" && !further.empty()) {
            const Sample shared = nearest_sample(plan, common_sample(further));
            for (auto& [channel, sample] : written)
                if (channel->rendered < 0) sample = shared;
        }
        // Bits per sample are one for the whole file (an RLA file's 10 bits).
        const Sample first = written.front().second;
        if (is_integer(first.type) && std::all_of(written.begin(), written.end(), [&](const auto& w) {
                return w.second.type == first.type && w.second.bits == first.bits;
            }))
            plan.bits_per_sample = first.bits;
    } else {
        // One format for all: the smallest that holds every wanted one, with the bits they use of it.
        const Sample s = nearest_sample(plan, common_sample(wanted));
        plan.bits_per_sample = is_integer(s.type) ? s.bits : 0;
        for (const auto& [channel, sample] : wanted)
            written.emplace_back(channel, s);
    }
    // One line for each change of type, naming the channels.
    std::map<std::pair<std::string, std::string>, std::vector<const Output_Channel*>> changes;
    std::map<std::pair<std::string, std::string>, std::pair<Sample, Sample>> samples;
    for (size_t i = 0; i < wanted.size(); ++i) {
        Output_Channel* channel = written[i].first;
        const Sample from = wanted[i].second, to = written[i].second;
        channel->type = to.type.c_str();
        if (to.type != from.type || (is_integer(to.type) && to.bits != from.bits)) {
            const std::pair<std::string, std::string> key{sample_text(from), sample_text(to)};
            changes[key].push_back(channel);
            samples[key] = {from, to};
        }
    }
    if (plan.format_name == "hdr") {
        // Its float is a shared exponent over 8-bit mantissas, less precise than any channel format.
        std::vector<const Output_Channel*> all;
        for (const auto& w : written)
            all.push_back(w.first);
        plan.warnings.push_back(
            "hdr files hold about 8 significant bits per channel under a shared exponent: '" + plan.path +
            "' holds " + names_of(all) + " with less precision than " + sample_text(wanted.front().second) +
            " channels");
        return;
    }
    for (const auto& [texts, channels] : changes) {
        const auto [from, to] = samples[texts];
        const std::string what = plan.format_name + " files cannot hold " + texts.first + " channels (" +
                                 names_of(channels) + "): '" + plan.path + "' is written as " + texts.second;
        const Sample_Change change = sample_change(from, to);
        (change.loss ? plan.warnings : plan.notes).push_back(what + change.text);
    }
}

// The output holds one image: the render of the part read, at its full size (as the image tools
// write the first part of a file they convert). Says what else the Source holds.
void say_what_is_left_out(Output_Plan& plan)
{
    const Image_File_Info& info = plan.source_info;
    const size_t read = static_cast<size_t>(std::max(info.part, 0));
    if (read >= info.parts.size()) return;
    const std::string word = info.format == "tiff" ? "page" : "part";
    const auto part_text = [&](size_t p) {
        const File_Part& part = info.parts[p];
        return word + " " + std::to_string(p + 1) + (part.name.empty() ? "" : " '" + part.name + "'") + " (" +
               names_text(part.channel_names) + ")";
    };
    if (info.parts.size() > 1) {
        std::string left;
        for (size_t p = 0; p < info.parts.size(); ++p)
            if (p != read) left += (left.empty() ? "" : "; ") + part_text(p);
        plan.warnings.push_back("'" + plan.path + "' holds one of the Source's " +
                                std::to_string(info.parts.size()) + " " + word + "s, " + part_text(read) +
                                "; left out: " + left);
    }
    if (const int levels = info.parts[read].levels; levels > 1)
        plan.warnings.push_back("'" + plan.path +
                                "' is one image of the render at the Source's full size: the Source's " +
                                std::to_string(levels - 1) + " smaller resolution level" +
                                (levels > 2 ? "s are" : " is") + " left out");
}

} // namespace

bool open_writer(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec)
{
    if (out.open(name, spec)) return true;
    // Some writers that refuse a layout (the WebP writer) free unset state when they go while a proxy
    // is theirs: they go without it.
    out.set_ioproxy(nullptr);
    return false;
}

bool holds_tiles_of(const Output_Plan& plan, int width, int height)
{
    // A TIFF's tiles are multiples of 16 pixels.
    return plan.holds_tiles && width > 0 && height > 0 &&
           (plan.format_name != "tiff" || (width % 16 == 0 && height % 16 == 0));
}

bool hold_layout(const Output_Plan& plan, bool& grey, bool& alpha, std::vector<std::string>& notes,
                 std::vector<std::string>& warnings)
{
    const auto holds = [&](bool g, bool a) {
        return plan.holds_count[(g ? 1 : 3) + (a ? 1 : 0)] && (!a || plan.holds_alpha);
    };
    // In order of preference: colour is added before alpha is dropped, and a missing alpha is 1.
    std::vector<std::pair<bool, bool>> layouts;
    if (grey) {
        layouts = alpha ? std::vector<std::pair<bool, bool>>{{true, true},
                                                             {false, true},
                                                             {true, false},
                                                             {false, false}}
                        : std::vector<std::pair<bool, bool>>{
                              {true, false}, {false, false}, {true, true}, {false, true}};
    } else {
        layouts = alpha ? std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}
                        : std::vector<std::pair<bool, bool>>{{false, false}, {false, true}};
    }
    const std::string files = plan.format_name + " files", file = "'" + plan.path + "'";
    for (const auto& [g, a] : layouts) {
        if (!holds(g, a)) continue;
        if (grey && !g)
            notes.push_back(files + " hold no grey" + (a ? " with alpha" : "") + ": " + file +
                            " is written as colour, R = G = B");
        if (!alpha && a)
            notes.push_back(files + " hold no " + (g ? "grey" : "colour") + " without alpha: " + file +
                            " is written with alpha 1");
        if (alpha && !a)
            warnings.push_back(files + " hold no alpha: " + file +
                               " is written without it, its colour premultiplied (as over black)");
        grey = g;
        alpha = a;
        return true;
    }
    return false;
}

bool plan_output(const std::string& path, const Output_Request& request, Output_Plan& plan,
                 bool& source_failed, std::string& error)
{
    source_failed = false;
    plan = Output_Plan{};
    plan.path = path;
    auto writer = OIIO::ImageOutput::create(path);
    if (!writer) {
        error = "unknown image format";
        return false;
    }
    plan.format_name = writer->format_name();
    // The library's pseudo-formats write no file; its JPEG 2000 writer makes files that do not read back
    // (small images as a header alone).
    if (plan.format_name == "null" || plan.format_name == "term") {
        error = "the image library's '" + plan.format_name + "' format writes no file";
        return false;
    }
    if (plan.format_name == "jpeg2000") {
        error =
            "the image library's JPEG 2000 writer makes files that do not read back whole (use .exr, .tif "
            "or .png)";
        return false;
    }
    plan.holds_alpha = writer->supports("alpha");
    // Writers that say they take any number of channels, but those whose files do not hold them as
    // asked: the DPX writer aborts the process on two, the FITS writer makes a volume of them, the IFF
    // writer refuses them. Only OpenEXR and TIFF files take tiles as asked.
    plan.holds_any_channels = writer->supports("nchannels") && plan.format_name != "dpx" &&
                              plan.format_name != "fits" && plan.format_name != "iff";
    plan.holds_tiles =
        (plan.format_name == "openexr" || plan.format_name == "tiff") && writer->supports("tiles");
    plan.per_channel_formats = writer->supports("channelformats");
    plan.holds_display_window = writer->supports("displaywindow");
    if (writer->supports("ioproxy"))
        for (int n = 1; n <= 4; ++n) {
            const auto asked = plan.format_name == "dpx" && n == 2 // it would abort the process
                                   ? std::nullopt
                                   : written_sample(path, n, (n == 2 || n == 4) && plan.holds_alpha,
                                                    {OIIO::TypeDesc::UINT8, 8});
            plan.holds_count[n] = asked && asked->layout_kept && asked->values_kept;
        }
    add_known_limits(plan);

    std::unique_ptr<OIIO::ImageInput> in;
    Image_File_Info& info = plan.source_info;
    if (request.source) {
        plan.has_source = true;
        plan.source = *request.source;
        in = open_input(*request.source, info, error);
        // A Source of inks is refused by its reading unless its channels are named.
        if (!in || (request.source->channels.empty() && !ink_channels(in->spec(), info.format).empty())) {
            source_failed = true;
            return false;
        }
    }
    if (in) say_what_is_left_out(plan);
    // The codec fills only the rows a chunk has: a short image's chunks are short.
    if (plan.format_name == "openexr")
        plan.exr_chunk_rows = exr_rows_per_chunk(
            in && info.format == "openexr" ? in->spec().get_string_attribute("compression", "zip") : "zip");
    if (in) plan.exr_chunk_rows = std::min(plan.exr_chunk_rows, std::max(in->spec().height, 1));
    if (in && holds_tiles_of(plan, in->spec().tile_width, in->spec().tile_height)) {
        plan.tile_width = in->spec().tile_width;
        plan.tile_height = std::max(in->spec().tile_height, 1);
    }
    plan.straight = request.straight_alpha || stores_straight_alpha(plan.format_name) ||
                    (info.premultiplied_on_reading && plan.format_name == "tiff");

    // The Source's own layout, and what the format holds of it.
    plan.source_grey = in && info.grey;
    plan.source_alpha = !in || info.channel_of[3] >= 0;
    plan.grey = plan.source_grey;
    plan.alpha = plan.source_alpha;
    if (!hold_layout(plan, plan.grey, plan.alpha, plan.notes, plan.warnings)) {
        error = plan.format_name + " files hold no colour image (use .exr, .tif or .png)";
        return false;
    }
    const auto file_channel = [&](int c) { return in ? info.channel_of[c] : -1; };
    const auto name_of = [&](int c, const char* otherwise) {
        return file_channel(c) >= 0 ? info.channel_names[static_cast<size_t>(file_channel(c))]
                                    : std::string(otherwise);
    };
    // The bits per sample the Source uses of its integer format (a 10-bit DPX's uint16) are kept.
    const int source_bits = in ? in->spec().get_int_attribute("oiio:BitsPerSample", 0) : 0;
    const auto wanted_type = [&](int channel) -> Sample {
        const auto all_bits = [](OIIO::TypeDesc t) { return Sample{t, stored_bits(t)}; };
        if (request.asked) return all_bits(type_of(*request.asked));
        if (channel < 0) return all_bits(type_of(request.without_source));
        const OIIO::TypeDesc type = in->spec().channelformat(channel);
        const bool fewer = is_integer(type) && source_bits > 0 && source_bits < stored_bits(type);
        return {type, fewer ? source_bits : stored_bits(type)};
    };
    const char* rgb[3] = {"R", "G", "B"};
    plan.grey_channel = {name_of(0, "Y"), 0, -1, {}};
    for (int c = 0; c < 3; ++c)
        plan.colour_channels[c] = {plan.source_grey ? std::string(rgb[c]) : name_of(c, rgb[c]), c, -1, {}};
    plan.alpha_channel = {name_of(3, "A"), 3, -1, {}};

    // The Source file's other channels, unless channels were named.
    if (in && request.source->channels.empty()) {
        std::vector<Output_Channel> others;
        for (int ch = 0; ch < info.channels; ++ch)
            if (std::find(info.channel_of, info.channel_of + 4, ch) == info.channel_of + 4)
                others.push_back({info.channel_names[static_cast<size_t>(ch)], -1, ch, {}});
        const std::string list = channel_names_text(others);
        if (!others.empty() && !plan.holds_any_channels)
            plan.warnings.push_back(plan.format_name + " files hold no further channels: '" + path +
                                    "' is written without " + list + " from the Source");
        else if (!others.empty() && request.scale != 1)
            plan.warnings.push_back("'" + path + "' is written without " + list +
                                    " from the Source: other channels are kept only at render scale 1");
        else if (const size_t count = (plan.grey ? 1 : 3) + others.size();
                 plan.format_name == "sgi" && !plan.alpha && (count == 2 || count == 4))
            // An SGI file of two or four channels is read as having alpha: a Z there would be read as it.
            plan.warnings.push_back("sgi files of " + std::to_string(count) +
                                    " channels are read with the last as alpha: '" + path +
                                    "' is written without " + list + " from the Source");
        else
            plan.kept = others;
    }

    // The channel formats of the planned channels; the others follow them.
    std::vector<std::pair<Output_Channel*, Sample>> wanted;
    if (plan.grey)
        wanted.emplace_back(&plan.grey_channel, wanted_type(file_channel(0)));
    else
        for (int c = 0; c < 3; ++c)
            wanted.emplace_back(&plan.colour_channels[c],
                                wanted_type(file_channel(plan.source_grey ? 0 : c)));
    if (plan.alpha)
        wanted.emplace_back(&plan.alpha_channel,
                            wanted_type(plan.source_alpha ? file_channel(3) : file_channel(0)));
    for (Output_Channel& k : plan.kept)
        wanted.emplace_back(&k, wanted_type(k.kept));
    choose_types(plan, wanted);
    const std::string colour_type = plan.grey ? plan.grey_channel.type : plan.colour_channels[0].type;
    if (plan.grey)
        for (Output_Channel& c : plan.colour_channels)
            c.type = colour_type;
    else
        plan.grey_channel.type = colour_type;
    if (!plan.alpha) plan.alpha_channel.type = colour_type;

    if (!plan.kept.empty()) {
        const OIIO::ImageSpec& spec = in->spec();
        // Read as float as the reading side reads: a band of whole chunks (rows of tiles, strips) at a
        // time, the library decoding the whole chunk of every channel for any of its rows. Counted at
        // the codec's fewest threads: writing counts the threads it runs it on.
        const Read_Plan read =
            plan_read(spec, info.format, host::Pixel_Depth::f32, static_cast<int>(plan.kept.size()), 0);
        plan.kept_band_rows = read.band_rows;
        plan.kept_band_bytes = read.bytes;
        plan.kept_chunk_bytes = read.exr_chunk_bytes;
    }
    return true;
}

} // namespace kv::render
