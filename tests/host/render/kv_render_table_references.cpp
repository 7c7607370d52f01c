#include "kv_render_table_references.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv::test {

std::string column_name(const Column& c)
{
    return "." + c.extension + (c.asked.empty() ? "" : " -d " + c.asked);
}

std::string column_id(const Column& c)
{
    return c.extension + (c.asked.empty() ? "" : "_d_" + c.asked);
}

namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// Bits of a value between 0 and 1 that a channel format holds.
int precision(TypeDesc format, int bits_per_sample)
{
    if (format == TypeDesc::UINT8) return 8;
    if (format == TypeDesc::UINT16) return bits_per_sample > 0 && bits_per_sample < 16 ? bits_per_sample : 16;
    if (format == TypeDesc::HALF) return 11;
    if (format == TypeDesc::FLOAT) return 24;
    if (format == TypeDesc::UINT32) return 32;
    return 0;
}

// A layout of the input that a format may hold: the input as it is, its first part and level, and then
// as kv-render documents its changes where a format holds less: other channels dropped, grey as colour
// (R = G = B), alpha dropped (colour stays premultiplied), alpha added as 1.
struct Layout {
    std::string steps; // oiiotool's operations on the input; empty: the input as it is
    std::vector<std::string> channels;
    int alpha = -1; // the alpha channel's index
};

std::vector<Layout> layouts(const Input_Facts& f)
{
    const auto alpha_at = [&](const std::vector<std::string>& names) {
        const auto a = std::find(names.begin(), names.end(), f.alpha);
        return f.alpha.empty() || a == names.end() ? -1 : static_cast<int>(a - names.begin());
    };
    std::vector<Layout> all = {{"", f.channels, alpha_at(f.channels)}};
    const std::string first =
        std::string(f.part_names.size() > 1 ? "--subimage 0 " : "") + (f.levels > 1 ? "--selectmip 0 " : "");
    if (!first.empty()) all.push_back({first, f.channels, alpha_at(f.channels)});
    const bool grey = f.colour.size() == 1;
    enum class Alpha { kept, none, one };
    const auto add = [&](bool as_colour, Alpha alpha) {
        Layout l{first + "--ch ", {}, -1};
        const std::vector<std::string> names = as_colour ? std::vector<std::string>{"R", "G", "B"} : f.colour;
        for (size_t c = 0; c < names.size(); ++c) {
            l.steps += (c ? "," : "") + names[c] + (as_colour ? "=" + f.colour[0] : "");
            l.channels.push_back(names[c]);
        }
        if (alpha != Alpha::none && (alpha == Alpha::one || !f.alpha.empty())) {
            const std::string name = alpha == Alpha::one ? "A" : f.alpha;
            l.steps += "," + name + (alpha == Alpha::one ? "=1.0" : "");
            l.alpha = static_cast<int>(l.channels.size());
            l.channels.push_back(name);
        }
        l.steps += " ";
        if (std::none_of(all.begin(), all.end(), [&](const Layout& o) { return o.channels == l.channels; }))
            all.push_back(l);
    };
    for (const Alpha alpha : {Alpha::kept, Alpha::none, Alpha::one}) {
        add(false, alpha);
        if (grey) add(true, alpha);
    }
    return all;
}

// The formats that store colour straight, not multiplied by alpha (whatever the library's reader of
// WebP or GIF says of it: the WebP reader multiplies it, the GIF reader does not).
bool stores_straight_colour(const std::string& format)
{
    return format == "png" || format == "targa" || format == "webp" || format == "gif" || format == "heif";
}

std::string format_of_extension(const std::string& extension)
{
    const auto out = OIIO::ImageOutput::create("x." + extension);
    return out ? out->format_name() : "";
}

// One file oiiotool writes for a column: the input in one of its layouts, in the column's or another
// channel format.
struct Reference_File {
    Column column;
    size_t layout = 0;
    std::string datatype; // -d, or empty
    std::string path = {};
};

// One output of an oiiotool run: which reading of the input it starts from, the steps to the file, and
// the channel format (-d) it is written in.
struct Oiiotool_Output {
    bool in_float = false; // the input read as float, straight alpha premultiplied
    std::string steps;
    std::string datatype;
    std::string path;
    bool scanlines = false; // written without the input's tiles
};

// Writes the outputs in one run of oiiotool, or in several where an output it cannot write ends a run
// (the next run starts after it). The input is read twice: as it is, from which oiiotool writes the
// channel formats it would from the file, and as float, for the arithmetic of alpha. A file of
// straight alpha is premultiplied in float, and a straight output's colour divided in float, as
// kv-render does: oiiotool's own reading and writing multiply and divide 8- and 16-bit values in their
// own format, so that its colour at an alpha below 1 is off by up to a code value over the alpha (5
// code values at alpha 0.2), and the WebP and HEIF writers divide nothing.
void run_oiiotool(const std::string& input, const Input_Facts& facts, std::vector<Oiiotool_Output> outputs,
                  const fs::path& log)
{
    // -d holds for every later output: the outputs in the column's format first.
    std::stable_sort(outputs.begin(), outputs.end(), [](const Oiiotool_Output& a, const Oiiotool_Output& b) {
        return a.datatype < b.datatype;
    });
    while (!outputs.empty()) {
        std::string command = "oiiotool --no-error-exit -a '" + input + "' --label as_read " +
                              (facts.straight ? "--iconfig oiio:UnassociatedAlpha 1 " : "") +
                              "-i:type=float '" + input + "'" + (facts.straight ? " --premult" : "") +
                              // The GIF reader marks a fifth channel of four as alpha, and oiiotool's
                              // channel operations then mix the channels up; the table's GIF has no
                              // transparent colour: its alpha is made 1 anew.
                              (facts.format == "gif" ? " --ch R,G,B,A=1.0" : "") + " --label in_float";
        std::string datatype;
        for (const Oiiotool_Output& o : outputs) {
            if (o.datatype != datatype) command += " -d " + (datatype = o.datatype);
            command += std::string(o.in_float ? " in_float " : " as_read ") + o.steps +
                       (o.scanlines ? "-o:scanline=1 '" : "-o '") + o.path + "' --pop";
        }
        command += " >> '" + log.string() + "' 2>&1";
        (void)std::system(command.c_str());
        // Where the run ended: the first missing file that no written file follows.
        size_t end = outputs.size();
        while (end > 0 && !fs::exists(outputs[end - 1].path))
            --end;
        outputs.erase(outputs.begin(),
                      outputs.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, outputs.size())));
    }
}

// Whether the writer for `path` writes an image of `channels` channels (in memory, where it can): an
// output it refuses would end oiiotool's run, and another run costs more than asking. The DPX writer
// takes other counts than 1, 3 and 4 and then ends the process.
bool writes(const std::string& path, int channels)
{
    // The bytes outlive the writer, which may still write while it is destroyed.
    OIIO::Filesystem::IOVecOutput memory;
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    if (out->format_name() == std::string("dpx")) return channels == 1 || channels == 3 || channels == 4;
    if (!out->supports("ioproxy")) return true;
    if (!out->set_ioproxy(&memory)) return false;
    const OIIO::ImageSpec one(1, 1, channels, TypeDesc::UINT8);
    if (!out->open(path, one)) {
        // The WebP writer, refusing a layout, frees state it never set when it goes with a proxy.
        out->set_ioproxy(nullptr);
        return false;
    }
    const std::vector<unsigned char> pixel(static_cast<size_t>(channels));
    return out->write_image(TypeDesc::UINT8, pixel.data()) && out->close();
}

void write_reference_files(const std::string& input, const Input_Facts& facts,
                           const std::vector<Reference_File>& files, const fs::path& folder)
{
    const std::vector<Layout> all = layouts(facts);
    std::vector<Oiiotool_Output> outputs;
    for (const Reference_File& f : files) {
        if (!writes(f.path, static_cast<int>(all[f.layout].channels.size()))) continue;
        const std::string format = format_of_extension(f.column.extension);
        const bool divide = facts.partial_alpha && stores_straight_colour(format);
        // oiiotool refuses to write tiles that a TIFF cannot hold (an IFF's 24 x 16); kv-render then
        // writes scanlines, as the README says of tiles that do not fit.
        outputs.push_back(
            {facts.straight || divide || facts.format == "gif",
             all[f.layout].steps + (divide ? "--unpremult --attrib oiio:UnassociatedAlpha 1 " : ""),
             f.datatype, f.path, facts.odd_tiles && format == "tiff"});
    }
    run_oiiotool(input, facts, outputs, folder / "oiiotool.log");
}

// The formats whose writers encode straight colour with loss (WebP, HEIF) or into a palette (GIF): a
// code value of difference in what they are given may become several in what they write.
bool lossy_straight(const std::string& format)
{
    return format == "webp" || format == "heif" || format == "gif";
}

// The image library's encoding of kv-render's own 8-bit PNG file (see `Reference::from_png`).
std::string from_png_path(const fs::path& folder, const Column& column, const std::string& effect)
{
    return (folder / (column_id(column) + "_from_png_" + effect + "." + column.extension)).string();
}

// Writes the values of `from` as they are stored (straight) into `to`, in their channel format, as
// `channels` channels: grey becomes R = G = B, as kv-render writes it where a format holds no grey.
void encode_as_it_is(const std::string& from, const std::string& to, int channels)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    const auto in = OIIO::ImageInput::open(from, &config);
    if (!in) return;
    const OIIO::ImageSpec& spec = in->spec();
    const int n = spec.nchannels;
    std::vector<unsigned char> pixels(spec.image_bytes(true));
    if (!in->read_image(0, 0, 0, n, spec.format, pixels.data())) return;
    // A writer that leaves out an alpha of 1 everywhere (WebP) encodes colour otherwise when it is
    // handed one: handed as kv-render hands it, the alpha of its PNG.
    if (spec.alpha_channel >= 0 && (channels == 1 || channels == 3)) ++channels;
    OIIO::ImageSpec written(spec.width, spec.height, channels, spec.format);
    written.alpha_channel = channels == 2 || channels == 4 ? channels - 1 : -1;
    written.attribute("oiio:UnassociatedAlpha", 1);
    const size_t size = spec.format.size();
    // Room beyond the rows: the HEIF writer copies each row by its own plane's longer stride.
    std::vector<unsigned char> out_pixels(written.image_bytes(true) + 4096);
    for (size_t p = 0; p < spec.image_pixels(); ++p)
        for (int c = 0; c < channels; ++c) {
            // Alpha from alpha, colour from the grey where there is one, else from the same channel.
            const bool grey = n - (spec.alpha_channel >= 0 ? 1 : 0) == 1;
            const int from_channel = c == written.alpha_channel ? spec.alpha_channel : grey ? 0 : c;
            if (from_channel < 0) return;
            std::memcpy(&out_pixels[(p * channels + c) * size], &pixels[(p * n + from_channel) * size], size);
        }
    auto out = OIIO::ImageOutput::create(to);
    if (!out || !out->open(to, written) || !out->write_image(spec.format, out_pixels.data()) || !out->close())
        fs::remove(to);
}

// The channel formats a cell wrote, where they are one for all channels.
std::string uniform_format(const File_Contents& got)
{
    if (got.parts.empty()) return {};
    const OIIO::ImageSpec& spec = got.parts[0][0].spec;
    for (int c = 1; c < spec.nchannels; ++c)
        if (spec.channelformat(c) != spec.channelformat(0)) return {};
    return spec.channelformat(0).c_str();
}

File_Contents read_if_there(const std::string& path)
{
    if (fs::exists(path)) return read_contents(path);
    File_Contents none;
    none.error = "no file";
    return none;
}

std::string reference_path(const fs::path& folder, const Column& column, size_t layout,
                           const std::string& datatype)
{
    return (folder / (column_id(column) + "_layout" + std::to_string(layout) +
                      (datatype.empty() ? "" : "_" + datatype) + "." + column.extension))
        .string();
}

// Whether kv-render's channel formats `got`, other than oiiotool's `want`, keep more of the Source:
// where oiiotool's format holds fewer bits than the Source's (16-bit colour into OpenEXR as half, half
// into PNG as 8 bits), kv-render takes the nearest format that holds more, and says so. An RLA file
// gets whole 16-bit samples where oiiotool writes 10 or 12: the library's 10- and 12-bit RLA reads some
// values back wrong (458 of 1023 as 202).
bool keeps_more(const OIIO::ImageSpec& got, const OIIO::ImageSpec& want, int source_bits,
                const std::string& format)
{
    if (got.nchannels != want.nchannels) return false;
    bool differs = false;
    for (int c = 0; c < got.nchannels; ++c) {
        const int g = precision(got.channelformat(c), got.get_int_attribute("oiio:BitsPerSample"));
        const int w = precision(want.channelformat(c), want.get_int_attribute("oiio:BitsPerSample"));
        if (g == w) continue;
        if (!((w < source_bits || (format == "rla" && g == 16)) && g > w)) return false;
        differs = true;
    }
    return differs;
}

// The formats whose files hold less than they are given, whatever the channel format.
bool lossy(const std::string& format)
{
    return format == "jpeg" || format == "webp" || format == "heif" || format == "gif" ||
           format == "jpeg2000" || format == "hdr";
}

// Whether an integer file holds the values of an 8-bit file of the same image, each to an 8-bit code.
bool holds_values(const Level_Contents& file, const Level_Contents& eight)
{
    if (file.values.size() != eight.values.size()) return false;
    for (size_t i = 0; i < file.values.size(); ++i)
        if (std::fabs(file.values[i] - eight.values[i]) > 1.0f / 255) return false;
    return true;
}

} // namespace

Input_Facts facts_of(const std::string& input)
{
    Input_Facts f;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    const auto in = OIIO::ImageInput::open(input, &config);
    if (!in) return f;
    f.format = in->format_name();
    const OIIO::ImageSpec& spec = in->spec();
    f.straight = spec.get_int_attribute("oiio:UnassociatedAlpha") != 0;
    f.odd_tiles = spec.tile_width > 0 && (spec.tile_width % 16 != 0 || spec.tile_height % 16 != 0);
    f.channels = spec.channelnames;
    for (int c = 0; c < spec.nchannels; ++c)
        f.formats.push_back(spec.channelformat(c));
    const auto has = [&](const char* name) {
        return std::find(f.channels.begin(), f.channels.end(), name) != f.channels.end();
    };
    const bool rgb = has("R") && has("G") && has("B");
    f.colour = rgb ? std::vector<std::string>{"R", "G", "B"} : std::vector<std::string>{f.channels[0]};
    for (int c = 0; c < spec.nchannels; ++c) {
        f.bits =
            std::max(f.bits, precision(spec.channelformat(c), spec.get_int_attribute("oiio:BitsPerSample")));
        f.integer = f.integer && spec.channelformat(c).basetype != TypeDesc::HALF &&
                    spec.channelformat(c).basetype != TypeDesc::FLOAT;
    }
    const File_Contents contents = read_contents(input);
    if (!contents.parts.empty()) {
        for (const auto& part : contents.parts)
            f.part_names.push_back(part[0].spec.get_string_attribute("oiio:subimagename"));
        f.levels = static_cast<int>(contents.parts[0].size());
        const Level_Contents& top = contents.parts[0][0];
        if (const int a = alpha_index(top.spec); a >= 0) {
            f.alpha = top.spec.channel_name(a);
            for (size_t i = static_cast<size_t>(a); i < top.values.size();
                 i += static_cast<size_t>(top.spec.nchannels)) {
                f.alpha_values.push_back(top.values[i]);
                f.partial_alpha = f.partial_alpha || (top.values[i] > 0 && top.values[i] < 1);
            }
        }
    }
    return f;
}

References write_references(const std::string& input, const std::vector<Written_File>& cells,
                            const fs::path& folder)
{
    References r{facts_of(input), folder, {}};
    fs::create_directories(folder);
    const std::vector<Layout> all = layouts(r.facts);
    // Every layout of every column a cell wrote, in one run of oiiotool, in the column's channel format;
    // the layouts of as many channels as the cell's file also in the channel format the cell wrote
    // (`keeps_more`), and at 8 bits (`holds_values`).
    std::vector<Column> written;
    std::vector<Reference_File> files;
    const auto add = [&](const Column& c, size_t layout, const std::string& datatype) {
        if (const std::string path = reference_path(folder, c, layout, datatype);
            std::none_of(files.begin(), files.end(), [&](const Reference_File& f) { return f.path == path; }))
            files.push_back({c, layout, datatype, path});
    };
    for (const Written_File& cell : cells) {
        if (std::none_of(written.begin(), written.end(),
                         [&](const Column& c) { return column_id(c) == column_id(cell.column); }))
            written.push_back(cell.column);
        const int channels = cell.contents->parts.empty() ? 0 : cell.contents->parts[0][0].spec.nchannels;
        const std::string datatype = uniform_format(*cell.contents);
        for (size_t layout = 0; layout < all.size(); ++layout) {
            add(cell.column, layout, cell.column.asked);
            if (channels != static_cast<int>(all[layout].channels.size())) continue;
            if (!datatype.empty() && datatype != "uint8") add(cell.column, layout, datatype);
            if (r.facts.bits > 8 && cell.column.asked.empty() &&
                !lossy(format_of_extension(cell.column.extension)))
                add(cell.column, layout, "uint8");
        }
    }
    write_reference_files(input, r.facts, files, folder);
    for (const Column& c : written)
        for (size_t layout = 0; layout < all.size(); ++layout) {
            std::string datatype = c.asked;
            File_Contents file = read_if_there(reference_path(folder, c, layout, datatype));
            // oiiotool's FITS writer, given half values, writes a float header over half-sized data
            // that no reader reads whole (kv-render hands it float): where oiiotool's file does not
            // read back whole, its file in the channel format kv-render wrote stands in, if that format
            // holds every value of the Source.
            const auto cell = std::find_if(cells.begin(), cells.end(), [&](const Written_File& w) {
                return column_id(w.column) == column_id(c);
            });
            if (const std::string own = uniform_format(*cell->contents);
                !file.error.empty() && fs::exists(reference_path(folder, c, layout, datatype)) &&
                !own.empty() && precision(TypeDesc(own), 0) >= r.facts.bits) {
                datatype = own;
                file = read_if_there(reference_path(folder, c, layout, datatype));
            }
            // kv-render writes no further channels into FITS (its writer makes a volume of them), DPX
            // or IFF: layouts of colour and alpha alone.
            const std::string format = format_of_extension(c.extension);
            if ((format == "fits" || format == "dpx" || format == "iff") &&
                std::any_of(
                    all[layout].channels.begin(), all[layout].channels.end(), [&](const std::string& n) {
                        const bool colour = n == "R" || n == "G" || n == "B" || n == "A" ||
                                            std::find(r.facts.colour.begin(), r.facts.colour.end(), n) !=
                                                r.facts.colour.end();
                        return n != r.facts.alpha && !colour;
                    }))
                continue;
            // As many channels and alpha where the layout has them; a writer may add an alpha of its own.
            const auto count = static_cast<int>(all[layout].channels.size());
            const int alpha = file.parts.empty() ? -1 : alpha_index(file.parts[0][0].spec);
            const int channels = file.parts.empty() ? 0 : file.parts[0][0].spec.nchannels;
            if (file.error.empty() && !file.parts.empty() &&
                ((channels == count && alpha == all[layout].alpha) ||
                 (all[layout].alpha < 0 && channels == count + 1 && alpha == count))) {
                r.chosen.push_back({column_id(c), layout, datatype});
                break;
            }
        }
    for (const Written_File& cell : cells) {
        if (!lossy_straight(format_of_extension(cell.column.extension))) continue;
        const auto png = std::find_if(cells.begin(), cells.end(), [&](const Written_File& c) {
            return c.effect == cell.effect && c.column.extension == "png" && c.column.asked == "uint8";
        });
        if (png != cells.end() && !cell.contents->parts.empty())
            encode_as_it_is(png->path, from_png_path(folder, cell.column, cell.effect),
                            cell.contents->parts[0][0].spec.nchannels);
    }
    return r;
}

Reference reference_for(const References& references, const Written_File& written)
{
    Reference r;
    const auto chosen = std::find_if(references.chosen.begin(), references.chosen.end(),
                                     [&](const auto& c) { return c.column == column_id(written.column); });
    if (chosen == references.chosen.end()) return r;
    const fs::path& folder = references.folder;
    const std::string path = reference_path(folder, written.column, chosen->layout, chosen->datatype);
    r.contents = read_contents(path);
    if (r.contents.parts.empty()) return r;
    r.straight = stores_straight(path, r.contents.parts[0][0].spec);
    // An integer file of oiiotool's that does not hold its -d uint8 file's values to an 8-bit code value
    // (its 16-bit PPM holds the bytes of an 8-bit one; its PPM of float values says their largest
    // code is 0): the format holds 8 bits here, as oiiotool writes them when told.
    if (const std::string eight = reference_path(folder, written.column, chosen->layout, "uint8");
        (uniform_format(r.contents) == "uint16" || uniform_format(r.contents) == "uint8") &&
        fs::exists(eight)) {
        File_Contents eight_bits = read_contents(eight);
        if (!eight_bits.parts.empty() && !holds_values(r.contents.parts[0][0], eight_bits.parts[0][0]))
            r.contents = std::move(eight_bits);
    }
    // kv-render writes IFF with alpha at 8 bits: the library's 16-bit IFF reads a run of alpha back
    // with its bytes swapped (a constant 0.5 as 0.002). oiiotool's file at 8 bits is the reference.
    if (const std::string eight = reference_path(folder, written.column, chosen->layout, "uint8");
        format_of_extension(written.column.extension) == "iff" &&
        alpha_index(r.contents.parts[0][0].spec) >= 0 && uniform_format(*written.contents) == "uint8" &&
        fs::exists(eight))
        r.contents = read_contents(eight);
    // Channel formats that keep more of the Source than oiiotool's: oiiotool's file in them.
    if (const std::string other =
            reference_path(folder, written.column, chosen->layout, uniform_format(*written.contents));
        !written.contents->parts.empty() &&
        keeps_more(written.contents->parts[0][0].spec, r.contents.parts[0][0].spec, references.facts.bits,
                   format_of_extension(written.column.extension)) &&
        fs::exists(other))
        r.contents = read_contents(other);
    if (const std::string png = from_png_path(folder, written.column, written.effect); fs::exists(png)) {
        File_Contents from_png = read_contents(png);
        if (from_png.error.empty() && !from_png.parts.empty()) {
            r.contents = std::move(from_png);
            r.straight = true;
            r.from_png = true;
        }
    }
    return r;
}

bool stores_straight(const std::string& path, const OIIO::ImageSpec& spec)
{
    const auto in = OIIO::ImageInput::create(path);
    return (in && stores_straight_colour(in->format_name())) ||
           spec.get_int_attribute("oiio:UnassociatedAlpha") != 0;
}

} // namespace kv::test
