#include "memory_plan.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <limits>

#include "exr_codec.h"
#include "format_traits.h"
#include "image_file_detail.h"
#include "output_detail.h"
#include "render_text.h"

namespace kv::render {
namespace {

// a + b, held at the largest count rather than wrapping (a damaged header may claim absurd amounts).
long long plus(long long a, long long b)
{
    long long sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<long long>::max() : sum;
}

// The rows of `info` read at once, of `channels` channels at `depth`.
int reading_band_rows(const Image_File_Info& info, host::Pixel_Depth depth, int channels)
{
    const long long row_bytes = static_cast<long long>(info.width) * channels * host::channel_bytes(depth);
    return std::min(band_rows(row_bytes, decodes_whole_chunks(info) ? info.chunk_rows : 1), info.height);
}

// OpenEXR's threads of its own for a file of `format` (none for other formats).
int most_threads(const std::string& format)
{
    return format_traits(format).exr_codec ? exr_threads() : 0;
}

// The bytes of a pixel of `channels` as the file stores them.
long long stored_pixel_bytes(const std::vector<Output_Channel>& channels)
{
    long long bytes = 0;
    for (const Output_Channel& c : channels)
        bytes += static_cast<long long>(OIIO::TypeDesc(c.type.c_str()).size());
    return bytes;
}

// The floats a pixel of `channels` takes in a row handed to the writer or laid out as the file stores it
// (band_writer.h): one for a channel of up to 4 bytes (the render's float, a kept uint32), two for one of
// 8 (a kept double, the file's double).
int float_units(const std::vector<Output_Channel>& channels)
{
    int units = 0;
    for (const Output_Channel& c : channels)
        units += static_cast<int>((std::max<size_t>(OIIO::TypeDesc(c.type.c_str()).size(), 4) + 3) / 4);
    return units;
}

// The output's channels in the largest layout the format holds of any the render may ask for: the
// plan's, with colour where the Source is grey, with alpha where it has none.
std::vector<Output_Channel> largest_channels(const Output_Plan& plan)
{
    std::vector<Output_Channel> largest = output_channels(plan, plan.grey, plan.alpha);
    std::vector<std::string> unsaid;
    for (const bool grey : {plan.source_grey, false})
        for (const bool alpha : {plan.source_alpha, true}) {
            bool g = grey, a = alpha;
            if (!hold_layout(plan, g, a, unsaid, unsaid)) continue;
            std::vector<Output_Channel> channels = output_channels(plan, g, a);
            if (stored_pixel_bytes(channels) > stored_pixel_bytes(largest)) largest = std::move(channels);
        }
    return largest;
}

// An OpenEXR output's chunk of all its channels as planned, `width` pixels wide: its chunk of rows or
// the Source's tile, whichever is larger; 0 for other formats.
long long planned_chunk_bytes(const Output_Plan& plan, int width)
{
    if (plan.exr_chunk_rows <= 0) return 0;
    return std::max(static_cast<long long>(width) * plan.exr_chunk_rows,
                    static_cast<long long>(plan.tile_width) * plan.tile_height) *
           stored_pixel_bytes(largest_channels(plan));
}

// What writing holds at least for a row of an output `width` pixels wide, beyond the kept channels'
// band: a row as handed (float_units), and the library's copies of it in the file's formats: converted,
// laid out for the file, compressed; and an OpenEXR writer's chunk at its fewest threads.
long long write_band_bytes(const Output_Plan& plan, int width)
{
    const int units = std::max(4 + float_units(plan.kept), float_units(largest_channels(plan)));
    return static_cast<long long>(width) * units * 4 * 4 +
           exr_codec_bytes(planned_chunk_bytes(plan, width), 0);
}

// How the Source's kept channels are read beside the output's rows: in their own types, with a straight
// Source's alpha that premultiplies them as its colour is, and handed on a row at a time (band_writer.h).
struct Kept_Reading {
    const Image_File_Info* source = nullptr; // null: none are kept
    int channels = 0;                        // as floats: each as wide as the Source's widest channel
    int rows = 1;
    long long handed_row = 0; // a row of them as handed, and its alpha as float
    long long bytes(int threads) const
    {
        return source
                   ? reading_cost(*source, host::Pixel_Depth::f32, channels, rows, threads).bytes + handed_row
                   : 0;
    }
};

Kept_Reading kept_reading(const Output_Plan& plan)
{
    Kept_Reading kept;
    if (plan.kept.empty()) return kept;
    const Image_File_Info& source = plan.source_info;
    kept.source = &source;
    const int read = static_cast<int>(plan.kept.size()) + (source.premultiplied_on_reading ? 1 : 0);
    kept.channels = read * ((std::max(source.widest_channel_bytes, 4) + 3) / 4);
    kept.rows = reading_band_rows(source, host::Pixel_Depth::f32, kept.channels);
    kept.handed_row = static_cast<long long>(source.width) * 4 * (float_units(plan.kept) + 1);
    return kept;
}

// The Source's tiles, where the format takes them and a row of them fits `for_rows` (the library
// converts and compresses whole tiles, however few of their rows the image has).
void take_tiles(const Output_Plan& plan, int width, int channels, long long for_rows, Write_Bands& bands)
{
    if (plan.tile_width <= 0) return;
    const long long tile_row = (static_cast<long long>(width) + plan.tile_width) * channels * 4 *
                               static_cast<long long>(plan.tile_height) * 2;
    if (tile_row > for_rows) {
        bands.tiles_too_large = true;
        return;
    }
    bands.tile_width = plan.tile_width;
    bands.tile_height = plan.tile_height;
}

// The written file as its reading back finds it: its layout, chunks and channels as planned, read as
// float (the widest it may be read in).
Image_File_Info written_file(const Output_Plan& plan, const Write_Bands& bands, int width, int height,
                             const std::vector<Output_Channel>& channels)
{
    Image_File_Info file;
    file.format = plan.format_name;
    file.width = width;
    file.height = height;
    file.channels = static_cast<int>(channels.size());
    file.stored_pixel_bytes = stored_pixel_bytes(channels);
    for (const Output_Channel& c : channels)
        file.widest_channel_bytes =
            std::max(file.widest_channel_bytes, static_cast<int>(OIIO::TypeDesc(c.type.c_str()).size()));
    file.tile_width = bands.tile_width;
    file.tile_height = bands.tile_height;
    const Format_Traits& traits = format_traits(plan.format_name);
    const int rows = traits.exr_codec ? plan.exr_compression_rows : std::max(traits.written_strip_rows, 1);
    file.chunk_rows = bands.tile_width > 0 ? bands.tile_height : std::min(rows, height);
    return file;
}

} // namespace

int band_rows(long long row_bytes, int chunk_rows, long long room)
{
    const long long chunk = std::max(chunk_rows, 1);
    const long long fit = std::clamp<long long>(std::min(room, band_target_bytes) / std::max(row_bytes, 1LL),
                                                1, most_band_rows);
    return static_cast<int>(std::max(1LL, fit / chunk) * chunk);
}

Band_Reading unlimited_reading(const Image_File_Info& info)
{
    Band_Reading how;
    const int channels = static_cast<int>(channels_read(info).size());
    how.band_rows = reading_band_rows(info, info.depth, channels);
    how.codec_threads = how.most_threads = most_threads(info.format);
    how.bytes = reading_cost(info, info.depth, channels, how.band_rows, how.codec_threads).bytes;
    return how;
}

Write_Bands plan_write_bands(const Output_Plan& plan, int width, int height, long long memory)
{
    Write_Bands bands;
    const std::vector<Output_Channel> channels = largest_channels(plan);
    const int units = float_units(channels);
    // A row as handed, and the library's copies of it (see write_band_bytes).
    const long long row_bytes = static_cast<long long>(width) * units * 4 * 4;
    const Kept_Reading kept = kept_reading(plan);
    bands.kept_rows = kept.rows;
    const long long for_rows =
        std::max(row_bytes, memory - kept.bytes(0) - exr_codec_bytes(planned_chunk_bytes(plan, width), 0));
    take_tiles(plan, width, units, for_rows, bands);
    const int tile_rows = bands.tile_width > 0 ? std::min(bands.tile_height, height) : 1;
    bands.rows = band_rows(row_bytes, tile_rows, for_rows);

    // OpenEXR's codec holds chunks for each thread of its own, in the output, in the Source's reading for
    // its kept channels and in reading the written file back: it runs on as many threads as `memory`
    // holds (on none, one chunk each).
    const Image_File_Info written = written_file(plan, bands, width, height, channels);
    bands.read_back_rows = reading_band_rows(written, host::Pixel_Depth::f32, units);
    const bool exr_output = format_traits(plan.format_name).exr_codec;
    const long long written_chunk = exr_output ? written.stored_pixel_bytes * written.chunk_rows *
                                                     (bands.tile_width > 0 ? bands.tile_width : width)
                                               : 0;
    const auto encoding = [&](int threads) {
        return bands.rows * row_bytes + kept.bytes(threads) +
               (written_chunk > 0 ? exr_codec_bytes(written_chunk, threads) : 0);
    };
    // Reading back (as handed) compares each row with the one handed, made again beside it: a row of
    // every channel and the comparison's copies of it (written_values.h), and the Source's kept channels
    // read anew.
    const long long handed_row = static_cast<long long>(width) * (2LL * units * 4 + 32);
    const auto reading_back = [&](int threads) {
        return reading_cost(written, host::Pixel_Depth::f32, units, bands.read_back_rows, threads).bytes +
               handed_row + kept.bytes(threads);
    };
    const auto need = [&](int threads) { return std::max(encoding(threads), reading_back(threads)); };
    bands.exr_codec = exr_output || (kept.source && format_traits(kept.source->format).exr_codec);
    bands.most_threads = bands.exr_codec ? exr_threads() : 0;
    bands.codec_threads = bands.most_threads;
    while (bands.codec_threads > 0 && need(bands.codec_threads) > memory)
        --bands.codec_threads;
    bands.kept_bytes = kept.bytes(bands.codec_threads);
    bands.bytes = need(bands.codec_threads);
    bands.read_back_bytes = reading_back(bands.codec_threads);
    return bands;
}

namespace {

// What the run holds at its moments (memory_plan.h), as counted so far, and why a count does not fit.
class Tally {
public:
    Tally(long long limit, host::Pixel_Depth processing) : limit_(limit), processing_(processing) {}

    // Each add_ counts one more thing and answers empty when the run's peak with it still fits the
    // limit, else why not (what needs how much, the whole with the images before, the limit).

    // An input read as `how` says, at most on its codec threads, which are lowered to fit.
    std::string add_input(const Image_File_Info& info, Band_Reading& how);
    std::string add_output(long long width, long long height);
    // Writing: at least a row of the output and a band of the kept channels, at the codec's fewest
    // threads; then what writing takes as `bands` says (its rows, tiles and threads chosen within what
    // is left), or why not.
    std::string add_writing(const Output_Plan& plan, int width, int height, Write_Bands& bands);

    long long peak() const;

private:
    struct Input {
        long long as_read = 0; // the image as read
        long long copy = 0;    // its copy at the processing depth
        long long reading = 0; // what reading it takes at once besides the image
    };
    std::string over_limit(const std::string& what, long long need, const std::string& parts) const;
    // Raises `amount` to `bytes` when the peak then fits; else leaves it and says why.
    std::string grow(long long& amount, long long bytes, const std::string& what,
                     const std::string& parts = {}, const std::string& suffix = {});
    long long held() const; // every input and its copy, and the output

    long long limit_;
    host::Pixel_Depth processing_;
    std::vector<Input> inputs_;
    long long output_ = 0;
    long long writing_rows_ = 0; // the least writing takes
    long long writing_kept_ = 0;
    long long writing_ = 0; // what writing takes as planned
};

long long Tally::held() const
{
    long long held = output_;
    for (const Input& in : inputs_)
        held = plus(held, plus(in.as_read, in.copy));
    return held;
}

long long Tally::peak() const
{
    long long before = 0, peak = 0;
    for (const Input& in : inputs_) {
        peak = std::max(peak, plus(plus(before, in.as_read), in.reading));
        before = plus(before, in.as_read);
    }
    return std::max(peak, plus(held(), std::max(writing_, plus(writing_rows_, writing_kept_))));
}

std::string Tally::over_limit(const std::string& what, long long need, const std::string& parts) const
{
    const long long whole = peak();
    if (whole <= limit_) return {};
    const long long before = whole - need;
    std::string why = what + " need " + bytes_text(need) + " of image memory";
    if (!parts.empty() || before > 0) {
        why += " (" + parts;
        if (before > 0) why += (parts.empty() ? "" : "; ") + bytes_text(whole) + " with the images before";
        why += ")";
    }
    return why + ", over the limit of " + bytes_text(limit_) + "; --max-image-memory SIZE raises it";
}

std::string Tally::grow(long long& amount, long long bytes, const std::string& what, const std::string& parts,
                        const std::string& suffix)
{
    const long long was = amount;
    amount = std::max(was, bytes);
    const std::string over = over_limit(what, amount - was, parts);
    if (over.empty()) return {};
    amount = was;
    return over + suffix;
}

std::string Tally::add_input(const Image_File_Info& info, Band_Reading& how)
{
    Input in;
    in.as_read = image_bytes(info.width, info.height, info.depth);
    in.copy = image_bytes(info.width, info.height, processing_);
    inputs_.push_back(in);
    const int channels = static_cast<int>(channels_read(info).size());
    how.band_rows = reading_band_rows(info, info.depth, channels);
    how.most_threads = most_threads(info.format);
    // OpenEXR's codec holds chunks for each thread of its own: fewer threads, where the image memory asks
    // for it, read the same file in less.
    Reading_Cost reading;
    for (how.codec_threads = how.most_threads;; --how.codec_threads) {
        reading = reading_cost(info, info.depth, channels, how.band_rows, how.codec_threads);
        inputs_.back().reading = how.bytes = reading.bytes;
        if (peak() <= limit_ || how.codec_threads == 0) break;
    }
    // Its copy or its reading, whichever is larger, comes on top of the image as read.
    const long long larger = std::max(in.copy, reading.bytes);
    const std::string parts =
        bytes_text(in.as_read) + " as read, " +
        (reading.bytes > in.copy
             ? bytes_text(reading.bytes) + " while reading" +
                   (reading.what.empty() ? "" : " " + reading.what + " at once")
             : bytes_text(in.copy) + " at " + depth_name(processing_) + " for processing");
    const std::string over =
        over_limit("its " + dimensions(info.width, info.height) + " pixels", plus(in.as_read, larger), parts);
    if (!over.empty()) inputs_.pop_back();
    return over;
}

std::string Tally::add_output(long long width, long long height)
{
    return grow(output_, image_bytes(width, height, processing_),
                "the output's " + dimensions(width, height) + " pixels at " + depth_name(processing_));
}

std::string Tally::add_writing(const Output_Plan& plan, int width, int height, Write_Bands& bands)
{
    if (std::string over = grow(writing_rows_, write_band_bytes(plan, width),
                                "writing the output's rows of " + std::to_string(width) + " pixels");
        !over.empty())
        return over;
    const Kept_Reading kept = kept_reading(plan);
    if (kept.source)
        if (std::string over =
                grow(writing_kept_, kept.bytes(0),
                     "the Source's other channels (" + channel_names_text(plan.kept) +
                         "), copied into the output a band of " + std::to_string(kept.rows) +
                         (kept.rows == 1 ? " row" : " rows") + " at a time,",
                     {}, "; or name the Source's channels to read (-i FILE:R,G,B,A) to keep no others");
            !over.empty())
            return over;
    bands = plan_write_bands(plan, width, height, limit_ - held());
    return grow(writing_, bands.bytes,
                bands.read_back_bytes >= bands.bytes
                    ? "the written file's rows, read back to check it,"
                    : "writing the output's rows of " + std::to_string(width) + " pixels");
}

} // namespace

std::string plan_memory(const Memory_Request& request, Memory_Plan& plan)
{
    plan = Memory_Plan{};
    Tally tally(request.limit, request.processing);
    for (const auto& [path, info] : request.inputs) {
        Band_Reading& how = plan.inputs.emplace_back();
        if (std::string over = tally.add_input(*info, how); !over.empty())
            return "cannot read '" + path + "': " + over;
    }
    if (std::string over = tally.add_output(request.output_width, request.output_height); !over.empty())
        return "cannot render: " + over;
    if (request.output)
        if (std::string over = tally.add_writing(*request.output, request.written_width,
                                                 request.written_height, plan.writing);
            !over.empty())
            return "cannot write '" + request.output->path + "': " + over;
    plan.peak = tally.peak();
    return {};
}

} // namespace kv::render
