#include "kv_render_table_references.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "format_holdings.h"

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
    const int bits = static_cast<int>(format.size() * 8);
    const bool fewer = bits_per_sample > 0 && bits_per_sample < bits;
    if (format == TypeDesc::UINT8 || format == TypeDesc::UINT16) return fewer ? bits_per_sample : bits;
    if (format == TypeDesc::INT8 || format == TypeDesc::INT16 || format == TypeDesc::INT32) return bits - 1;
    if (format == TypeDesc::HALF) return 11;
    if (format == TypeDesc::FLOAT) return 24;
    if (format == TypeDesc::DOUBLE) return 53;
    if (format == TypeDesc::UINT32) return 32;
    return 0;
}

// A layout of the input that a format may hold: the input as it is, its first part and level, and then
// as kv-render documents its changes where a format holds less: other channels dropped, grey as colour
// (R = G = B), alpha dropped (colour stays premultiplied), alpha added as 1.
struct Reference_Layout {
    std::string steps; // oiiotool's operations on the input; empty: the input as it is
    std::vector<std::string> channels;
    int alpha = -1; // the alpha channel's index
};

std::vector<Reference_Layout> layouts(const Input_Facts& f)
{
    const auto alpha_at = [&](const std::vector<std::string>& names) {
        const auto a = std::find(names.begin(), names.end(), f.alpha);
        return f.alpha.empty() || a == names.end() ? -1 : static_cast<int>(a - names.begin());
    };
    std::vector<Reference_Layout> all = {{"", f.channels, alpha_at(f.channels)}};
    const std::string first =
        std::string(f.part_names.size() > 1 ? "--subimage 0 " : "") + (f.levels > 1 ? "--selectmip 0 " : "");
    if (!first.empty()) all.push_back({first, f.channels, alpha_at(f.channels)});
    const bool grey = f.colour.size() == 1;
    enum class Alpha { kept, none, one };
    const auto add = [&](bool as_colour, Alpha alpha) {
        Reference_Layout l{first + "--ch ", {}, -1};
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
        if (std::none_of(all.begin(), all.end(),
                         [&](const Reference_Layout& o) { return o.channels == l.channels; }))
            all.push_back(l);
    };
    for (const Alpha alpha : {Alpha::kept, Alpha::none, Alpha::one}) {
        add(false, alpha);
        if (grey) add(true, alpha);
    }
    return all;
}

std::string format_of_extension(const std::string& extension)
{
    const auto out = OIIO::ImageOutput::create("x." + extension);
    return out ? out->format_name() : "";
}

// What the library's writer for the column's extension holds (format_holdings.h).
const Holdings* writer_of(const Column& column)
{
    const std::vector<Holdings>& all = format_holdings();
    for (const Holdings& h : all)
        if (h.extension == column.extension && !h.by_hand) return &h;
    const std::string format = format_of_extension(column.extension);
    for (const Holdings& h : all)
        if (h.format == format && !h.by_hand) return &h;
    return nullptr;
}

// Whether the column's files store colour straight, as the library reads them back.
bool writes_straight(const Column& column)
{
    const Holdings* h = writer_of(column);
    return h && h->straight;
}

// Whether the column's writer misencodes straight colour (its reference is then the input's own values).
bool misencodes_alpha(const Column& column)
{
    const Holdings* h = writer_of(column);
    return h && h->misencodes_alpha;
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
};

// Writes the outputs in one run of oiiotool, or in several where an output it cannot write ends a run
// (the next run starts after it; a file written last says that a run went to its end, each run of
// oiiotool taking most of a second to start). The input is read twice: as it is, from which oiiotool writes
// the channel formats it would from the file, and as float, for the arithmetic of alpha. A file of straight
// alpha is premultiplied in float, and a straight output's colour divided in float, as kv-render does:
// oiiotool's own reading and writing multiply and divide 8- and 16-bit values in their own format, so that
// its colour at an alpha below 1 is off by up to a code value over the alpha (5 code values at alpha 0.2).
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
                              " --label in_float";
        std::string datatype;
        for (const Oiiotool_Output& o : outputs) {
            if (o.datatype != datatype) command += " -d " + (datatype = o.datatype);
            command +=
                std::string(o.in_float ? " in_float " : " as_read ") + o.steps + "-o '" + o.path + "' --pop";
        }
        const std::string end_of_run = (log.parent_path() / "end_of_run.exr").string();
        fs::remove(end_of_run);
        command += " --create 1x1 1 -o '" + end_of_run + "' >> '" + log.string() + "' 2>&1";
        (void)std::system(command.c_str());
        if (fs::exists(end_of_run)) break;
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
    if (!out->open(path, one)) return false;
    const std::vector<unsigned char> pixel(static_cast<size_t>(channels));
    return out->write_image(TypeDesc::UINT8, pixel.data()) && out->close();
}

// Whether the column's files hold no values below 0: RGBE's shared exponent has no sign. kv-render writes
// them as 0 and says so; the library's writer wraps them into other values, so that oiiotool's file is
// made of the input held at 0 or above.
bool holds_no_negatives(const Column& column)
{
    return format_of_extension(column.extension) == "hdr";
}

// Whether the column's files hold less than they are given, whatever the channel format.
bool lossy(const Column& column)
{
    const Holdings* h = writer_of(column);
    return h && h->lossy;
}

// Pixels across and down of the blocks whose means a lossy format's files are compared by.
constexpr int lossy_block = 4;

// How far apart, in 8-bit codes, the block means of the colour of two pictures of one layout are (`a`
// straight where said, `b` premultiplied). Alpha is left out: a lossy writer may move it too.
float colour_codes_apart(const Level_Contents& a, bool a_straight, const Level_Contents& b)
{
    const std::vector<float> ma = block_means(a, lossy_block, a_straight),
                             mb = block_means(b, lossy_block, false);
    const auto n = static_cast<size_t>(a.spec.nchannels);
    const int alpha = alpha_index(a.spec);
    float most = 0;
    for (size_t i = 0; i < std::min(ma.size(), mb.size()); ++i)
        if (static_cast<int>(i % n) != alpha) most = std::max(most, std::fabs(ma[i] - mb[i]));
    return most * 255;
}

// How far, in 8-bit codes, a lossy format moves the block means of the picture its writer was handed
// (`handed`, premultiplied) in oiiotool's file `lossy`; where the writer misencodes straight colour,
// in its own file of that colour as an opaque picture.
float compression_codes(const Level_Contents& lossy, bool lossy_straight, const Level_Contents& handed,
                        const Column& column, const fs::path& folder)
{
    if (misencodes_alpha(column)) {
        const OIIO::ImageSpec& spec = handed.spec;
        const int alpha = alpha_index(spec), n = spec.nchannels, colours = n - (alpha >= 0 ? 1 : 0);
        std::vector<float> colour;
        for (size_t i = 0; i < handed.values.size(); ++i)
            if (static_cast<int>(i % static_cast<size_t>(n)) != alpha) colour.push_back(handed.values[i]);
        const std::string path = (folder / ("opaque_" + column_id(column) + "." + column.extension)).string();
        const OIIO::ImageSpec opaque(spec.width, spec.height, colours, TypeDesc::UINT8);
        auto out = OIIO::ImageOutput::create(path);
        if (!out || !out->open(path, opaque) || !out->write_image(TypeDesc::FLOAT, colour.data()) ||
            !out->close())
            return 0;
        const File_Contents back = read_contents(path);
        if (back.parts.empty() || back.parts[0][0].spec.nchannels != colours) return 0;
        return colour_codes_apart(back.parts[0][0], false, Level_Contents{opaque, colour});
    }
    if (lossy.spec.nchannels != handed.spec.nchannels || lossy.values.size() != handed.values.size())
        return 0;
    return colour_codes_apart(lossy, lossy_straight, handed);
}

// The values of `level`, colour held within 0 .. alpha: all that a file of straight colour in integers
// holds (an input whose colour exceeds its alpha, as a BMP's may, is written clipped).
std::vector<float> within_alpha(const Level_Contents& level)
{
    std::vector<float> v = level.values;
    const int alpha = alpha_index(level.spec);
    const auto n = static_cast<size_t>(level.spec.nchannels);
    for (size_t i = 0; alpha >= 0 && i + n <= v.size(); i += n)
        for (size_t c = 0; c < n; ++c)
            if (static_cast<int>(c) != alpha)
                v[i + c] = std::clamp(v[i + c], 0.0f, v[i + static_cast<size_t>(alpha)]);
    return v;
}

// The TIFF of the input's own values beside oiiotool's file at `path` in a lossy format.
std::string own_values_path(const std::string& path)
{
    return path + ".own.tif";
}

void write_reference_files(const std::string& input, const Input_Facts& facts,
                           const std::vector<Reference_File>& files, const fs::path& folder)
{
    const std::vector<Reference_Layout> all = layouts(facts);
    std::vector<Oiiotool_Output> outputs;
    for (const Reference_File& f : files) {
        if (!writes(f.path, static_cast<int>(all[f.layout].channels.size()))) continue;
        const bool divide = facts.partial_alpha && writes_straight(f.column);
        const std::string steps =
            all[f.layout].steps + (holds_no_negatives(f.column) ? "--clamp:min=0 " : "");
        outputs.push_back({facts.straight || divide,
                           steps + (divide ? "--unpremult --attrib oiio:UnassociatedAlpha 1 " : ""),
                           f.datatype, f.path});
        // For a lossy format, the picture its writer is handed, without loss: the same layout into a
        // float TIFF (premultiplied). Its values are the input's own.
        if (lossy(f.column)) outputs.push_back({facts.straight, steps, "float", own_values_path(f.path)});
    }
    run_oiiotool(input, facts, outputs, folder / "oiiotool.log");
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
// into PNG as 8 bits), or where oiiotool's file does not hold the values its file in kv-render's formats
// holds (`want_loses`), or where oiiotool's sample type is one the writer does not hold (as probed:
// format_holdings.h), kv-render takes the nearest format that holds more, and says so.
bool keeps_more(const OIIO::ImageSpec& got, const OIIO::ImageSpec& want, int source_bits, bool want_loses,
                const Holdings* writer)
{
    if (got.nchannels != want.nchannels) return false;
    bool differs = false;
    for (int c = 0; c < got.nchannels; ++c) {
        const int g = precision(got.channelformat(c), got.get_int_attribute("oiio:BitsPerSample"));
        const int want_bits = want.get_int_attribute("oiio:BitsPerSample");
        const int w = precision(want.channelformat(c), want_bits);
        if (g == w) continue;
        // oiiotool's sample type, which the writer does not hold (format_holdings.h).
        const OIIO::TypeDesc format = want.channelformat(c);
        const Sample theirs = {
            format, want_bits > 0 && want_bits < static_cast<int>(format.size() * 8) ? want_bits : 0};
        const bool probed =
            std::find(all_samples().begin(), all_samples().end(), theirs) != all_samples().end();
        const bool unheld = writer && probed && !writer->holds(theirs);
        if (!((w < source_bits || want_loses || unheld) && g > w)) return false;
        differs = true;
    }
    return differs;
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
    f.straight = reads_straight(input);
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
                    spec.channelformat(c).basetype != TypeDesc::FLOAT &&
                    spec.channelformat(c).basetype != TypeDesc::DOUBLE;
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
    const std::vector<Reference_Layout> all = layouts(r.facts);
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
            if (r.facts.bits > 8 && cell.column.asked.empty() && !lossy(cell.column))
                add(cell.column, layout, "uint8");
        }
    }
    write_reference_files(input, r.facts, files, folder);
    for (const Column& c : written)
        for (size_t layout = 0; layout < all.size(); ++layout) {
            const std::string& datatype = c.asked;
            const File_Contents file = read_if_there(reference_path(folder, c, layout, datatype));
            // Into a format that holds no further channels, layouts of colour and alpha alone.
            const Holdings* writer = writer_of(c);
            if (writer && !writer->holds(Layout::further) &&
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
    r.straight = reads_straight(path);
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
    // Channel formats that keep more of the Source than oiiotool's: oiiotool's file in them.
    if (const std::string other =
            reference_path(folder, written.column, chosen->layout, uniform_format(*written.contents));
        !written.contents->parts.empty() && fs::exists(other)) {
        File_Contents in_theirs = read_contents(other);
        const bool loses =
            !in_theirs.parts.empty() && in_theirs.parts[0][0].values != r.contents.parts[0][0].values;
        if (keeps_more(written.contents->parts[0][0].spec, r.contents.parts[0][0].spec, references.facts.bits,
                       loses, writer_of(written.column)))
            r.contents = std::move(in_theirs);
    }
    // A lossy format: compared by block means, within what its compression moves them; where its writer
    // misencodes straight colour, with the input's own values (premultiplied, as the library reads the
    // column's files).
    if (const std::string own = own_values_path(path); lossy(written.column) && fs::exists(own)) {
        const File_Contents handed = read_contents(own);
        if (handed.error.empty() && !handed.parts.empty()) {
            r.block = lossy_block;
            r.compression_codes = compression_codes(r.contents.parts[0][0], r.straight, handed.parts[0][0],
                                                    written.column, folder);
            if (misencodes_alpha(written.column) && alpha_index(r.contents.parts[0][0].spec) >= 0) {
                for (size_t p = 0; p < std::min(handed.parts.size(), r.contents.parts.size()); ++p)
                    for (size_t l = 0; l < std::min(handed.parts[p].size(), r.contents.parts[p].size()); ++l)
                        r.contents.parts[p][l].values = within_alpha(handed.parts[p][l]);
                r.straight = false;
                r.own_values = true;
            }
        }
    }
    return r;
}

} // namespace kv::test
