// Writing the rendered image: the steps in order, the file's commit and the read-back check; see
// image_write.h. The header is made in output_spec.cpp, the rows in band_writer.cpp; what writing holds
// at once is planned with the rest of the run's memory (memory_plan.h).
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "band_writer.h"
#include "exr_codec.h"
#include "format_traits.h"
#include "image_file_detail.h"
#include "image_write.h"
#include "ink_channels.h"
#include "input_formats.h"
#include "memory_plan.h"
#include "output_detail.h"
#include "write_steps.h"
#include "written_values.h"

namespace kv::render {

using host::Image_Buffer;

namespace {

// For tests: called with the temporary file's path once it is encoded, before it is read back.
std::function<void(const std::string&)> encoded_file_hook;

// What was handed to the writer, to compare the written file with: the writer's format, the file's
// pixels as they were handed (written_window), its channels, and their rows, made again as the plan's
// bands say.
struct Handed {
    const std::string& format_name;
    const File_Window& written;
    const std::vector<Output_Channel>& channels;
    Band_Writer& rows;
    const Write_Bands& bands;
};

// Reads the file at `path` back and checks that it is a whole image of the pixels and channels handed,
// holding the values handed to its writer (written_values.h); `spec` receives its header.
bool reads_back(const std::string& path, const Handed& handed, OIIO::ImageSpec& spec, std::string& error)
{
    Image_File_Info info;
    // A TIFF kv-render wrote holds no YCbCr: its inks, where it holds them, are read as stored.
    auto in =
        open_input({path, {}, false, {}, handed.format_name, handed.format_name == "tiff"}, info, error);
    if (!in) return false;
    spec = in->spec();
    const int width = handed.written.width, height = handed.written.height;
    const int channels = static_cast<int>(handed.channels.size());
    if (info.width != width || info.height != height) {
        error = "it reads back as " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                " pixels instead of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (spec.nchannels != channels) {
        error = "it reads back with " + std::to_string(spec.nchannels) + " channels instead of the " +
                std::to_string(channels) + " written";
        return false;
    }
    // The rows handed are made again from the render and the Source's kept channels, a row at a time.
    if (!handed.rows.open_kept(handed.bands, error)) return false;
    std::vector<std::string> names;
    for (const Output_Channel& c : handed.channels)
        names.push_back(c.name);
    // Read as handed: float, and a kept channel of its own type in that type.
    const Packed_Channels& layout = handed.rows.handed();
    Written_Values values(handed.format_name, spec, names, layout);
    const size_t row_values = static_cast<size_t>(width) * layout.pixel_bytes / sizeof(float);
    const auto compare = [&](int first, int count, const unsigned char* rows) {
        const auto* stored = reinterpret_cast<const float*>(rows);
        for (int r = 0; r < count; ++r) {
            const float* row = handed.rows.handed_row(handed.written.y + first + r, error);
            if (!row || !values.compare_row(spec.y + first + r, row,
                                            stored + static_cast<size_t>(r) * row_values, error))
                return false;
        }
        return true;
    };
    return read_bands(*in, {}, layout.types, handed.bands.read_back_rows, compare, error);
}

// The library's writer writes through this straight into the temporary file, so that no encoded copy
// of the image is held and every failed write is seen with its cause.
class File_Proxy final : public OIIO::Filesystem::IOProxy {
public:
    explicit File_Proxy(Replacing_File& file) : IOProxy(file.temporary_path(), Write), file_(file) {}
    const char* proxytype() const override { return "kv-render"; }
    size_t write(const void* data, size_t size) override
    {
        const size_t n = pwrite(data, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pwrite(const void* data, size_t size, int64_t offset) override
    {
        std::string why;
        if (!file_.write_at(data, size, offset, why)) {
            if (failure_.empty()) failure_ = why;
            return 0;
        }
        size_ = std::max(size_, static_cast<size_t>(offset) + size);
        return size;
    }
    size_t read(void* data, size_t size) override
    {
        const size_t n = pread(data, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void* data, size_t size, int64_t offset) override
    {
        size_t done = 0;
        std::string why;
        if (!file_.read_at(data, size, offset, done, why) && failure_.empty()) failure_ = why;
        return done;
    }
    size_t size() const override { return size_; }
    // The first failed write's cause, or empty.
    const std::string& failure() const { return failure_; }

private:
    Replacing_File& file_;
    size_t size_ = 0;
    std::string failure_;
};

// Whether a writer encodes through a File_Proxy (format_traits.h says which cannot).
bool writes_through_proxy(const OIIO::ImageOutput& writer)
{
    return writer.supports("ioproxy") && format_traits(writer.format_name()).writes_through_proxy;
}

std::string number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// The Source's tiles onto `spec` where the band plan takes them; says where a row of them does not fit.
void take_tiles(const Output_Plan& plan, const Write_Bands& bands, OIIO::ImageSpec& spec,
                Write_Report& report)
{
    if (bands.tile_width > 0) {
        spec.tile_width = bands.tile_width;
        spec.tile_height = bands.tile_height;
        spec.tile_depth = 1;
    } else if (bands.tiles_too_large) {
        report.notes.push_back("'" + plan.path + "' is written in scanlines: a row of the Source's " +
                               std::to_string(plan.tile_width) + "x" + std::to_string(plan.tile_height) +
                               " tiles needs more than the image memory left");
    }
}

void say_threads(const Output_Plan& plan, const Write_Bands& bands, Write_Report& report)
{
    if (!bands.exr_codec || bands.codec_threads >= bands.most_threads) return;
    report.notes.push_back(
        "'" + plan.path + "' is written on " +
        (bands.codec_threads == 0 ? std::string("none") : std::to_string(bands.codec_threads)) +
        " of OpenEXR's " + std::to_string(bands.most_threads) +
        " threads: each holds chunks of the file, and more would not fit the image memory left");
}

// Encodes the file through `bands` and finishes the temporary file, which may replace the target only
// once the writer has closed and is gone without an error. False with `why`.
bool encode_file(Replacing_File& file, std::unique_ptr<OIIO::ImageOutput>& writer, Band_Writer& bands,
                 const OIIO::ImageSpec& spec, std::string& why)
{
    // The writer encodes straight into the temporary file through the proxy, which therefore outlives
    // it: a writer may still write while it closes or is destroyed.
    std::optional<File_Proxy> proxy;
    std::unique_ptr<OIIO::ImageOutput> out = std::move(writer);
    if (writes_through_proxy(*out)) proxy.emplace(file);
    // A writer that writes by name opens the finished temporary file.
    if (!proxy && !file.finish(why)) return false;
    std::string error;
    const bool encoded =
        (!proxy || out->set_ioproxy(&*proxy)) && bands.encode(*out, file.temporary_path(), spec, error);
    std::string library_error = one_line(out->geterror());
    out.reset();
    if (proxy && !proxy->failure().empty()) {
        why = proxy->failure();
        return false;
    }
    // A writer that wrote by name does not pass on the system's cause of a failed write.
    if (const std::string cause = proxy || encoded ? "" : file.why_writes_fail(); !cause.empty())
        library_error += " (" + cause + ")";
    if (!encoded) {
        why = error.empty() ? "the image library failed: " + library_error : error;
        return false;
    }
    return file.finish(why);
}

// The values counted in `path`'s integer channels, unsigned or signed, as warnings.
void say_clipped(const Range_Count& clipped, const std::string& path, bool sign,
                 std::vector<std::string>& warnings)
{
    const std::string held =
        sign ? "': its signed integer channels hold -1 .. 1" : "': its integer channels hold 0 .. 1";
    if (clipped.above > 0)
        warnings.push_back(std::to_string(clipped.above) + " values above 1 (up to " +
                           number(clipped.highest) + ") are written as 1 in '" + path + held);
    if (clipped.below > 0)
        warnings.push_back(std::to_string(clipped.below) + " values below " + number(clipped.least) +
                           " (down to " + number(clipped.lowest) + ") are written as " +
                           number(clipped.least) + " in '" + path + held);
}

// The values written otherwise than the render gave them, as warnings.
void say_ranges(const std::string& path, const Band_Writer& bands, std::vector<std::string>& warnings)
{
    const Range_Count& beyond_half = bands.beyond_half();
    say_clipped(bands.clipped(), path, false, warnings);
    say_clipped(bands.clipped_signed(), path, true, warnings);
    if (const Range_Count& below = bands.below_zero(); below.below > 0)
        warnings.push_back(std::to_string(below.below) + " values below 0 (down to " + number(below.lowest) +
                           ") are written as 0 in '" + path +
                           "': its channels share an exponent and hold no negative values");
    if (beyond_half.above + beyond_half.below > 0)
        warnings.push_back(std::to_string(beyond_half.above + beyond_half.below) +
                           " values beyond the largest half, 65504 (up to " +
                           number(beyond_half.above > 0 ? beyond_half.highest : beyond_half.lowest) +
                           "), are written as infinite in '" + path + "'");
}

// A writer that could not be asked beforehand may have chosen another format: one line for each change,
// naming its channels, whose types become the written ones.
void say_format_changes(const Output_Plan& plan, const OIIO::ImageSpec& back,
                        std::vector<Output_Channel>& channels, Write_Report& report)
{
    std::map<std::pair<OIIO::TypeDesc::BASETYPE, OIIO::TypeDesc::BASETYPE>, std::vector<Output_Channel>>
        changed;
    const int nc = std::min(static_cast<int>(channels.size()), back.nchannels);
    for (int c = 0; c < nc; ++c) {
        Output_Channel& channel = channels[static_cast<size_t>(c)];
        const OIIO::TypeDesc planned(channel.type.c_str());
        if (back.channelformat(c) == planned) continue;
        changed[{OIIO::TypeDesc::BASETYPE(planned.basetype),
                 OIIO::TypeDesc::BASETYPE(back.channelformat(c).basetype)}]
            .push_back(channel);
        channel.type = back.channelformat(c).c_str();
    }
    for (const auto& [change, which] : changed) {
        const OIIO::TypeDesc planned(change.first), written(change.second);
        (type_holds(written, planned) ? report.notes : report.warnings)
            .push_back(plan.format_name + " files cannot hold " + planned.c_str() + " channels (" +
                       channel_names_text(which) + "): '" + plan.path + "' was written as " +
                       written.c_str());
    }
}

// Says where the writer wrote other bits per sample than planned for the channels' one integer format.
void say_bits_change(const Output_Plan& plan, const OIIO::ImageSpec& back, OIIO::TypeDesc planned,
                     int bits_per_sample, Write_Report& report)
{
    const int planned_bits = bits_per_sample > 0 ? bits_per_sample : stored_bits(planned),
              written_bits = back.get_int_attribute("oiio:BitsPerSample", stored_bits(back.format));
    if (is_integer(back.format) && back.format == planned && written_bits != planned_bits)
        (written_bits > planned_bits ? report.notes : report.warnings)
            .push_back(plan.format_name + " files hold no " + std::to_string(planned_bits) +
                       "-bit samples: '" + plan.path + "' was written with " + std::to_string(written_bits) +
                       " bits per sample");
}

// Reads the written file back whole, compares its values with those handed to its writer, and says
// what the writer wrote otherwise than planned. False with `why` where it is damaged, holds other values
// or the disk filled up.
bool check_written(Replacing_File& file, const Output_Plan& plan, const File_Window& written,
                   int bits_per_sample, Band_Writer& bands, const Write_Bands& plan_bands,
                   Write_Report& report, std::string& why)
{
    if (encoded_file_hook) encoded_file_hook(file.temporary_path());
    // A writer that does not report failed writes leaves a short file, or one with gaps, on a full disk.
    const long long left = free_bytes(file.temporary_path());
    const bool disk_full = left >= 0 && left < (1LL << 20);
    OIIO::ImageSpec back;
    const Handed handed{plan.format_name, written, report.channels, bands, plan_bands};
    const bool whole = reads_back(file.temporary_path(), handed, back, why);
    bands.close();
    if (disk_full && file.has_gaps()) {
        why = "the disk is full: parts of the file were never written";
        return false;
    }
    if (!whole) {
        why = "the written file is damaged: " + why +
              (disk_full ? "; only " + std::to_string(left) + " bytes are free on that disk" : "");
        return false;
    }
    const OIIO::TypeDesc planned(report.channels.front().type.c_str());
    say_format_changes(plan, back, report.channels, report);
    say_renamed_inks(plan.source_inks, back, plan.format_name, plan.path, report.channels, report.notes);
    say_bits_change(plan, back, planned, bits_per_sample, report);
    return true;
}

} // namespace

std::string output_problem(const std::string& path)
{
    std::string resolved;
    const Path_Kind kind = path_kind(path, &resolved);
    if (kind == Path_Kind::folder)
        return "it is a folder; -o expects an image file name such as '" +
               (std::filesystem::path(path) / "out.png").string() + "'";
    if (kind != Path_Kind::file && kind != Path_Kind::missing)
        return "it is " + (resolved != path ? "a link to '" + resolved + "', " : std::string()) +
               kind_text(kind) + ", not an image file";
    const auto writer = OIIO::ImageOutput::create(path);
    if (!writer) return unknown_extension_text(std::filesystem::path(path).extension().string());
    if (!writes_format(writer->format_name())) return unwritten_format_text(writer->format_name());
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(resolved), ec).parent_path();
    if (path_kind(folder.string()) != Path_Kind::folder)
        return "there is no folder '" + folder.string() + "'";
    return {};
}

bool write_image(Replacing_File& file, const Output_Plan& plan, const Image_Buffer& image,
                 const File_Window& display, const Write_Bands& bands, Write_Report& report,
                 std::string& error)
{
    const auto fail = [&](const std::string& why) {
        error = "cannot write '" + plan.path + "': " + why;
        return false;
    };
    if (image.width() <= 0 || image.height() <= 0) return fail("the output image is empty");
    auto out = OIIO::ImageOutput::create(plan.path);
    if (!out) return fail("unknown image format");
    const Placement place = place_render(plan, image, display, report);
    const Found_Layout layout = find_layout(plan, image, place, report);
    report.channels = layout.channels;
    OIIO::ImageSpec spec = output_spec(plan, *out, place, display, layout);
    if (plan.has_source && !carry_header(plan, image, layout, spec, report, error)) return fail(error);
    take_tiles(plan, bands, spec, report);
    mark_writing(plan, layout, spec);
    Band_Writer writer(plan, image, place, layout);
    if (!writer.reserve(bands.rows)) return fail("not enough memory for a band of its rows");
    say_threads(plan, bands, report);
    std::optional<Exr_Threads> exr_threads_set;
    if (bands.exr_codec) exr_threads_set.emplace(bands.codec_threads);
    if (!writer.open_kept(bands, error)) return fail(error);
    std::string why;
    if (!encode_file(file, out, writer, spec, why)) return fail(why);
    say_ranges(plan.path, writer, report.warnings);
    // The band and the Source go before the file is read back; the check takes a row of them again.
    writer.close();
    if (!check_written(file, plan, place.written, layout.bits_per_sample, writer, bands, report, why) ||
        !file.commit(why))
        return fail(why);
    return true;
}

void set_encoded_file_hook(std::function<void(const std::string&)> hook)
{
    encoded_file_hook = std::move(hook);
}

File_Window written_window(const Output_Plan& plan, const File_Window& rendered, const File_Window& display)
{
    return display.width > 0 && display.height > 0 && !plan.holds_display_window ? display : rendered;
}

std::string names_text(const std::vector<std::string>& names)
{
    std::string text;
    const size_t shown = names.size() > 8 ? 6 : names.size();
    for (size_t i = 0; i < shown; ++i)
        text += (i ? ", " : "") + names[i];
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

std::string channel_names_text(const std::vector<Output_Channel>& channels)
{
    std::vector<std::string> names;
    for (const Output_Channel& c : channels)
        names.push_back(c.name);
    return names_text(names);
}

bool write_image(const std::string& path, const Image_Buffer& image, bool straight_alpha, std::string& error)
{
    if (const std::string why = output_problem(path); !why.empty()) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Output_Request request;
    request.without_source = format_of(image.depth);
    request.straight_alpha = straight_alpha;
    Output_Plan plan;
    bool source_failed = false;
    if (!plan_output(path, request, plan, source_failed, error)) {
        error = "cannot write '" + path + "': " + error;
        return false;
    }
    Replacing_File file;
    std::string why;
    if (!file.create(path, why)) {
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    Write_Report report;
    const Write_Bands bands = plan_write_bands(plan, image.width(), image.height(), unlimited_memory);
    return write_image(file, plan, image, {}, bands, report, error);
}

} // namespace kv::render
