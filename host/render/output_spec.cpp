// Where the render lands in the output file, the layout it asks for, and the file's header; see
// write_steps.h.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "exr_codec.h"
#include "format_traits.h"
#include "image_file_detail.h"
#include "ink_channels.h"
#include "output_detail.h"
#include "write_steps.h"

namespace kv::render {

using host::Image_Buffer;

namespace {

// What the render asks beyond the plan, in what the file holds of it: alpha that is not 1 where the
// Source has none, R, G and B that differ where it is grey (as the file's formats store them).
struct Render_Asks {
    bool alpha_not_one = false;
    bool colour_differs = false;
};

// Row `y` of the shown part of channel `c` of `image`, as `type` stores it.
void shown_row(const Image_Buffer& image, const OfxRectI& shown, int y, int c, OIIO::TypeDesc type,
               std::vector<float>& values, std::vector<unsigned char>& scratch)
{
    const int width = std::max(shown.x2 - shown.x1, 0);
    values.resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        values[static_cast<size_t>(x)] = image.get(shown.x1 + x, y, c);
    store(values, type, scratch);
}

Render_Asks look_at_render(const Output_Plan& plan, const Image_Buffer& image, const OfxRectI& shown)
{
    const OIIO::TypeDesc alpha_type(plan.alpha_channel.type.c_str()),
        grey_type(plan.grey_channel.type.c_str());
    Render_Asks asks;
    const auto looking = [&] {
        return (!plan.source_alpha && !asks.alpha_not_one) || (plan.source_grey && !asks.colour_differs);
    };
    std::vector<float> row[3];
    std::vector<unsigned char> scratch;
    for (int y = shown.y1; y < shown.y2 && looking(); ++y) {
        if (!plan.source_alpha) {
            shown_row(image, shown, y, 3, alpha_type, row[0], scratch);
            // Float alpha within a float's rounding of 1 is taken as 1.
            for (float v : row[0])
                asks.alpha_not_one = asks.alpha_not_one || !(std::fabs(v - 1) <= 1e-6f);
        }
        if (plan.source_grey) {
            for (int c = 0; c < 3; ++c)
                shown_row(image, shown, y, c, grey_type, row[c], scratch);
            asks.colour_differs = asks.colour_differs || row[0] != row[1] || row[0] != row[2];
        }
    }
    return asks;
}

// The local time as image files give it ("2024:03:01 17:45:10").
std::string date_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 0)
        return {};
    return text;
}

// Whether an attribute of the Source describes how its data is laid out or what it holds, and so would
// be wrong on the output.
bool describes_the_data(const std::string& name)
{
    static const char* const names[] = {"oiio:UnassociatedAlpha",
                                        "oiio:BitsPerSample",
                                        "oiio:subimages",
                                        "oiio:subimagename",
                                        "oiio:ConstantColor",
                                        "oiio:AverageColor",
                                        "oiio:SHA-1",
                                        "oiio:Movie",
                                        "oiio:ioproxy",
                                        "multiView",
                                        "planarconfig",
                                        "Exif:PixelXDimension",
                                        "Exif:PixelYDimension",
                                        "openexr:chunkCount",
                                        "openexr:levelmode",
                                        "openexr:roundingmode",
                                        "textureformat",
                                        "name",
                                        "type",
                                        "version"};
    for (const char* n : names)
        if (name == n) return true;
    // A TIFF's own tags (photometric interpretation, rows per strip, sample layout ...).
    return name.rfind("tiff:", 0) == 0;
}

// The Source's metadata onto `spec`; compression only between files of one format.
void carry_metadata(const OIIO::ImageSpec& from, bool same_format, OIIO::ImageSpec& spec)
{
    for (const OIIO::ParamValue& p : from.extra_attribs) {
        const std::string name = p.name().string();
        if (describes_the_data(name)) continue;
        if (!same_format && (name == "compression" || name == "CompressionQuality" ||
                             name.find("dwaCompressionLevel") != std::string::npos))
            continue;
        spec.attribute(name, p.type(), p.data());
    }
}

// The output channel read from the Source's depth channel stays marked as depth, as the image tools
// carry it (a DPX file of it then describes it as depth, not luminance).
void mark_depth(const OIIO::ImageSpec& from, const Image_File_Info& info, const Found_Layout& layout,
                OIIO::ImageSpec& spec)
{
    const int nc = static_cast<int>(layout.channels.size());
    for (int c = 0; c < nc && from.z_channel >= 0; ++c) {
        const Output_Channel& o = layout.channels[static_cast<size_t>(c)];
        if ((o.rendered >= 0 ? info.channel_of[o.rendered] : o.kept) == from.z_channel) {
            spec.z_channel = c;
            return;
        }
    }
}

// A row of 8 or 16-bit samples of a format whose rows start on 32-bit words, which its writer lays back
// to back, would end within a word: colour and alpha 1 fill words (four samples of one or two bytes).
void fill_row_words(const Output_Plan& plan, int width, Found_Layout& layout, Write_Report& report)
{
    if (!format_traits(plan.format_name).writes_rows_off_words || layout.alpha || !plan.holds_alpha ||
        !plan.holds_count[4] || !plan.kept.empty())
        return;
    const OIIO::TypeDesc type((layout.grey ? plan.grey_channel : plan.colour_channels[0]).type.c_str());
    const int bits = plan.bits_per_sample > 0 ? plan.bits_per_sample : stored_bits(type);
    const long long row = static_cast<long long>(width) * (layout.grey ? 1 : 3) * bits / 8;
    if ((bits != 8 && bits != 16) || row % 4 == 0) return;
    report.notes.push_back(plan.format_name +
                           " files start each row on a 32-bit word, which the image library's " +
                           "writer does not pad rows of " + std::to_string(bits) + "-bit samples to: '" +
                           plan.path + "' is written " + (layout.grey ? "as colour, R = G = B, " : "") +
                           "with alpha 1, whose rows fill their words");
    layout.grey = false;
    layout.alpha = true;
}

// Rows of 10-bit colour whose last 32-bit word would hold one sample (RGBA rows 1, 4, 7 ... pixels
// wide) are written right by the image library's DPX writer but read wrong by its reader, which leaves
// that word unread, so that no reader of the library, kv-render's read-back check among them, could read
// the file: such rows go in 16-bit samples, which hold every 10-bit value.
void widen_lone_last_samples(const Output_Plan& plan, int width, Found_Layout& layout, Write_Report& report)
{
    // Its writer packs grey's samples across words, which its reader reads right.
    const long long samples = static_cast<long long>(width) * (3 + (layout.alpha ? 1 : 0));
    if (!format_traits(plan.format_name).loses_lone_last_ten_bit_sample || layout.bits_per_sample != 10 ||
        layout.grey || samples % 3 != 1)
        return;
    layout.bits_per_sample = 16;
    report.notes.push_back(plan.format_name + " files of rows of " + std::to_string(samples) +
                           " 10-bit samples end in a 32-bit word of one sample, which the image library's "
                           "reader leaves unread: '" +
                           plan.path + "' is written with 16 bits per sample, which hold every 10-bit value");
}

} // namespace

void store(std::vector<float>& values, OIIO::TypeDesc type, std::vector<unsigned char>& scratch)
{
    if (type == OIIO::TypeDesc::FLOAT) return;
    const int n = static_cast<int>(values.size());
    scratch.resize(values.size() * type.size());
    OIIO::convert_pixel_values(OIIO::TypeDesc::FLOAT, values.data(), type, scratch.data(), n);
    OIIO::convert_pixel_values(type, scratch.data(), OIIO::TypeDesc::FLOAT, values.data(), n);
}

Placement place_render(const Output_Plan& plan, const Image_Buffer& image, const File_Window& display,
                       Write_Report& report)
{
    Placement place;
    const OfxRectI& b = image.bounds;
    place.bounds = b;
    place.rendered =
        display.width > 0 && display.height > 0
            ? File_Window{b.x1 + display.x, display.y + display.height - b.y2, image.width(), image.height()}
            : File_Window{0, 0, image.width(), image.height()};
    const File_Window& rendered = place.rendered;
    const File_Window& written = place.written = written_window(plan, rendered, display);
    const int w = written.width, h = written.height;
    place.shown = {std::max(b.x1, place.image_x(written.x)), std::max(b.y1, place.image_y(written.y + h - 1)),
                   std::min(b.x2, place.image_x(written.x + w)),
                   std::min(b.y2, place.image_y(written.y) + 1)};
    if (written.x == rendered.x && written.y == rendered.y && w == rendered.width && h == rendered.height)
        return place;
    const OfxRectI& shown = place.shown;
    const long long rendered_pixels = static_cast<long long>(rendered.width) * rendered.height;
    const long long kept_pixels = shown.x2 > shown.x1 && shown.y2 > shown.y1
                                      ? static_cast<long long>(shown.x2 - shown.x1) * (shown.y2 - shown.y1)
                                      : 0;
    const std::string what = "'" + plan.path + "' holds the display window's " + std::to_string(w) + "x" +
                             std::to_string(h) + " pixels (" + plan.format_name +
                             " files hold no display window of their own)";
    if (kept_pixels < rendered_pixels)
        report.warnings.push_back(what + ": " + std::to_string(rendered_pixels - kept_pixels) +
                                  " rendered pixels beyond it are left out");
    else
        report.notes.push_back(what + ", black and transparent where nothing was rendered");
    return place;
}

Found_Layout find_layout(const Output_Plan& plan, const Image_Buffer& image, const Placement& place,
                         Write_Report& report)
{
    Found_Layout layout;
    layout.grey = plan.grey;
    layout.alpha = plan.alpha;
    const Render_Asks asks = look_at_render(plan, image, place.shown);
    if (asks.alpha_not_one || asks.colour_differs) {
        layout.grey = plan.source_grey && !asks.colour_differs;
        layout.alpha = plan.source_alpha || asks.alpha_not_one;
        hold_layout(plan, layout.grey, layout.alpha, report.notes, report.warnings);
        if (asks.colour_differs && !layout.grey)
            report.notes.push_back("the render's R, G and B differ where the Source is grey: '" + plan.path +
                                   "' is written as colour");
        if (asks.alpha_not_one && layout.alpha && !plan.alpha)
            report.notes.push_back(
                "the render made alpha that is not 1 everywhere, where the Source has none: '" + plan.path +
                "' is written with it");
    }
    fill_row_words(plan, place.written.width, layout, report);
    layout.bits_per_sample = plan.bits_per_sample;
    widen_lone_last_samples(plan, place.written.width, layout, report);
    layout.channels = output_channels(plan, layout.grey, layout.alpha);
    layout.colour_count = static_cast<int>(layout.channels.size() - plan.kept.size());
    if (!plan.kept.empty())
        report.notes.push_back(std::string(plan.kept.size() == 1 ? "kept channel " : "kept channels ") +
                               channel_names_text(plan.kept) + " from the Source");
    return layout;
}

OIIO::ImageSpec output_spec(const Output_Plan& plan, const OIIO::ImageOutput& writer, const Placement& place,
                            const File_Window& display, const Found_Layout& layout)
{
    std::vector<OIIO::TypeDesc> types;
    for (const Output_Channel& c : layout.channels)
        types.emplace_back(c.type.c_str());
    const File_Window& written = place.written;
    OIIO::ImageSpec spec(written.width, written.height, static_cast<int>(types.size()), types[0]);
    spec.channelnames.clear();
    for (const Output_Channel& c : layout.channels)
        spec.channelnames.push_back(c.name);
    if (plan.per_channel_formats &&
        std::any_of(types.begin(), types.end(), [&](auto t) { return t != types[0]; }))
        spec.channelformats = types;
    spec.alpha_channel = layout.alpha ? (layout.grey ? 1 : 3) : -1;
    // The windows, where the writer takes them: it may take no origin, or no negative one.
    if (display.width > 0 && display.height > 0 && writer.supports("origin") &&
        (writer.supports("negativeorigin") || (written.x >= 0 && written.y >= 0))) {
        spec.x = written.x;
        spec.y = written.y;
        spec.full_x = display.x;
        spec.full_y = display.y;
        spec.full_width = display.width;
        spec.full_height = display.height;
    }
    return spec;
}

bool carry_header(const Output_Plan& plan, const Image_Buffer& image, const Found_Layout& layout,
                  OIIO::ImageSpec& spec, Write_Report& report, std::string& error)
{
    Image_File_Info info;
    // Its header alone, on none of OpenEXR's threads: each would take a buffer of the file's chunks as
    // it opens, while the images are held.
    std::unique_ptr<OIIO::ImageInput> in;
    {
        const Exr_Threads header_only(0);
        in = open_input(plan.source, info, error);
    }
    if (!in) return false;
    const OIIO::ImageSpec& from = in->spec();
    carry_metadata(from, info.format == plan.format_name, spec);
    mark_inks(plan.source_inks, plan.format_name, spec);
    // The pixel aspect rendered at, where the Source's was none to render at (0, say).
    if (from.get_float_attribute("PixelAspectRatio", 1) != float(image.pixel_aspect))
        spec.attribute("PixelAspectRatio", float(image.pixel_aspect));
    mark_depth(from, info, layout, spec);
    if (from.tile_width > 0 && plan.holds_tiles && !holds_tiles_of(plan, from.tile_width, from.tile_height))
        report.notes.push_back("'" + plan.path + "' is written in scanlines: " + plan.format_name +
                               " files hold no tiles of the Source's " + std::to_string(from.tile_width) +
                               "x" + std::to_string(from.tile_height) + " pixels");
    return true;
}

void mark_writing(const Output_Plan& plan, const Found_Layout& layout, OIIO::ImageSpec& spec)
{
    // The values handed over are already straight where the file stores straight alpha.
    if (plan.straight && layout.alpha) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (layout.bits_per_sample > 0) spec.attribute("oiio:BitsPerSample", layout.bits_per_sample);
    // This program wrote the file, now.
    spec.attribute("Software", "kv-render");
    spec.erase_attribute("DateTime");
    if (const std::string now = date_time_now(); !now.empty()) spec.attribute("DateTime", now);
}

std::vector<Output_Channel> output_channels(const Output_Plan& plan, bool grey, bool alpha)
{
    std::vector<Output_Channel> channels;
    if (grey)
        channels.push_back(plan.grey_channel);
    else
        channels.insert(channels.end(), plan.colour_channels, plan.colour_channels + 3);
    if (alpha) channels.push_back(plan.alpha_channel);
    channels.insert(channels.end(), plan.kept.begin(), plan.kept.end());
    return channels;
}

} // namespace kv::render
