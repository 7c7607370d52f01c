// The output's layout, planned from the Source file's header and what the output's writer holds; see
// image_write.h. The channel formats are chosen in output_types.cpp.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exr_codec.h"
#include "format_traits.h"
#include "image_file_detail.h"
#include "image_write.h"
#include "ink_channels.h"
#include "input_formats.h"
#include "output_detail.h"

namespace kv::render {

namespace {

// What the plan's format holds, from its writer's answers and the table of formats: the channel counts
// its files hold are asked of the writer in memory where it can be asked, but for those the table says
// they cannot hold (the DPX writer would abort the process).
void plan_format_holds(OIIO::ImageOutput& writer, Output_Plan& plan)
{
    const Format_Traits& traits = format_traits(plan.format_name);
    plan.holds_alpha = writer.supports("alpha");
    plan.holds_any_channels = writer.supports("nchannels") && traits.holds_further_channels;
    plan.holds_tiles = traits.tiles_as_asked && writer.supports("tiles");
    plan.per_channel_formats = writer.supports("channelformats");
    plan.holds_display_window = writer.supports("displaywindow");
    for (int n = 1; n <= 4; ++n) {
        if (!traits.holds_count(n)) {
            plan.holds_count[n] = false;
        } else if (writer.supports("ioproxy")) {
            const std::optional<Written> asked = written_sample(
                plan.path, n, (n == 2 || n == 4) && plan.holds_alpha, {OIIO::TypeDesc::UINT8, 8});
            plan.holds_count[n] = asked && asked->layout_kept && asked->values_kept;
        }
    }
}

// The output's format, by the target's name, and what it holds; false with `error` for one that
// kv-render writes no file of.
bool plan_format(Output_Plan& plan, std::string& error)
{
    auto writer = OIIO::ImageOutput::create(plan.path);
    if (!writer) {
        error = "unknown image format";
        return false;
    }
    plan.format_name = writer->format_name();
    if (!writes_format(plan.format_name)) {
        error = unwritten_format_text(plan.format_name);
        return false;
    }
    plan_format_holds(*writer, plan);
    return true;
}

// The output holds one image: the render of the part read, at its full size (as the image tools
// write the first part of a file they convert). Says what else the Source holds.
void say_what_is_left_out(Output_Plan& plan)
{
    const Image_File_Info& info = plan.source_info;
    const int read = std::max(info.part, 0);
    const int parts = static_cast<int>(info.parts.size());
    if (read >= parts) return;
    const auto with_channels = [&](int p) {
        return part_text(info, p) + " (" + names_text(info.parts[static_cast<size_t>(p)].channel_names) + ")";
    };
    if (parts > 1) {
        std::string left;
        for (int p = 0; p < parts; ++p)
            if (p != read) left += (left.empty() ? "" : "; ") + with_channels(p);
        const std::string word = format_traits(info.format).parts_are_pages ? "pages" : "parts";
        plan.warnings.push_back("'" + plan.path + "' holds one of the Source's " + std::to_string(parts) +
                                " " + word + ", " + with_channels(read) + "; left out: " + left);
    }
    if (const int levels = info.parts[static_cast<size_t>(read)].levels; levels > 1)
        plan.warnings.push_back("'" + plan.path +
                                "' is one image of the render at the Source's full size: the Source's " +
                                std::to_string(levels - 1) + " smaller resolution level" +
                                (levels > 2 ? "s are" : " is") + " left out");
}

// An OpenEXR output's rows per chunk (the Source's compression's, where it is one; no more than the
// Source's rows: the codec fills only the rows a chunk has), and the Source's tiles where the format
// takes them.
void plan_chunks(Output_Plan& plan, const OIIO::ImageSpec* source)
{
    const bool exr_source = source && format_traits(plan.source_info.format).exr_codec;
    if (format_traits(plan.format_name).exr_codec)
        plan.exr_chunk_rows = plan.exr_compression_rows =
            exr_rows_per_chunk(exr_source ? source->get_string_attribute("compression", "zip") : "zip");
    if (!source) return;
    plan.exr_chunk_rows = std::min(plan.exr_chunk_rows, std::max(source->height, 1));
    if (holds_tiles_of(plan, source->tile_width, source->tile_height)) {
        plan.tile_width = source->tile_width;
        plan.tile_height = std::max(source->tile_height, 1);
    }
}

// The Source's layout (grey or colour, alpha or not), and what the format holds of it.
bool plan_layout(Output_Plan& plan, bool has_source_file, std::string& error)
{
    const Image_File_Info& info = plan.source_info;
    plan.source_grey = has_source_file && info.grey;
    plan.source_alpha = !has_source_file || info.channel_of[3] >= 0;
    plan.grey = plan.source_grey;
    plan.alpha = plan.source_alpha;
    if (hold_layout(plan, plan.grey, plan.alpha, plan.notes, plan.warnings)) return true;
    error = plan.format_name + " files hold no colour image (use .exr, .tif or .png)";
    return false;
}

// The rendered channels keep the Source's names; channels it does not have get R, G, B, A or Y.
void name_channels(Output_Plan& plan, bool has_source_file)
{
    const Image_File_Info& info = plan.source_info;
    const auto name_of = [&](int c, const char* otherwise) {
        const int from = has_source_file ? info.channel_of[c] : -1;
        return from >= 0 ? info.channel_names[static_cast<size_t>(from)] : std::string(otherwise);
    };
    const char* rgb[3] = {"R", "G", "B"};
    plan.grey_channel = {name_of(0, "Y"), 0, -1, {}};
    for (int c = 0; c < 3; ++c)
        plan.colour_channels[c] = {plan.source_grey ? std::string(rgb[c]) : name_of(c, rgb[c]), c, -1, {}};
    plan.alpha_channel = {name_of(3, "A"), 3, -1, {}};
}

// The Source file's other channels are kept where the format holds them, at render scale 1.
void keep_other_channels(Output_Plan& plan, double scale)
{
    const Image_File_Info& info = plan.source_info;
    std::vector<Output_Channel> others;
    for (int ch = 0; ch < info.channels; ++ch)
        if (std::find(info.channel_of, info.channel_of + 4, ch) == info.channel_of + 4)
            others.push_back({info.channel_names[static_cast<size_t>(ch)], -1, ch, {}});
    if (others.empty()) return;
    const std::string list = channel_names_text(others), file = "'" + plan.path + "'";
    const size_t count = (plan.grey ? 1 : 3) + others.size();
    if (!plan.holds_any_channels)
        plan.warnings.push_back(plan.format_name + " files hold no further channels: " + file +
                                " is written without " + list + " from the Source");
    else if (scale != 1)
        plan.warnings.push_back(file + " is written without " + list +
                                " from the Source: other channels are kept only at render scale 1");
    else if (format_traits(plan.format_name).last_of_2_or_4_is_alpha && !plan.alpha &&
             (count == 2 || count == 4))
        plan.warnings.push_back(plan.format_name + " files of " + std::to_string(count) +
                                " channels are read with the last as alpha: " + file +
                                " is written without " + list + " from the Source");
    else
        plan.kept = others;
}

// The sample wanted for the Source file's `channel` (-1: none): -d's, else the Source's, with the bits
// per sample it uses of an integer format (a 10-bit DPX's uint16).
Sample wanted_sample(const Output_Request& request, const OIIO::ImageSpec* source, const std::string& format,
                     int channel)
{
    const auto all_bits = [](OIIO::TypeDesc t) { return Sample{t, stored_bits(t)}; };
    if (request.asked) return all_bits(type_of(*request.asked));
    if (channel < 0) return all_bits(type_of(request.without_source));
    const OIIO::TypeDesc type = source->channelformat(channel);
    const int bits = file_sample_bits(*source, format);
    const bool fewer = is_integer(type) && bits > 0 && bits < stored_bits(type);
    return {type, fewer ? bits : stored_bits(type)};
}

// The planned channels, each with the sample wanted for it (the others follow them: follow_types).
Channel_Samples wanted_samples(Output_Plan& plan, const Output_Request& request,
                               const OIIO::ImageSpec* source)
{
    const auto file_channel = [&](int c) { return source ? plan.source_info.channel_of[c] : -1; };
    const auto wanted = [&](int channel) {
        return wanted_sample(request, source, plan.source_info.format, channel);
    };
    Channel_Samples all;
    if (plan.grey)
        all.emplace_back(&plan.grey_channel, wanted(file_channel(0)));
    else
        for (int c = 0; c < 3; ++c)
            all.emplace_back(&plan.colour_channels[c], wanted(file_channel(plan.source_grey ? 0 : c)));
    if (plan.alpha)
        all.emplace_back(&plan.alpha_channel, wanted(plan.source_alpha ? file_channel(3) : file_channel(0)));
    for (Output_Channel& k : plan.kept)
        all.emplace_back(&k, wanted(k.kept));
    return all;
}

// The channels not planned, which the render may yet add, take the colour's format.
// A format whose reader reads tiles of 64-bit floating point as zeros gets such channels in scanlines:
// its file could not be read back.
void keep_tiles_readable(Output_Plan& plan)
{
    if (plan.tile_width <= 0 || !format_traits(plan.format_name).reads_double_tiles_as_zeros) return;
    std::vector<const Output_Channel*> all = {&plan.grey_channel, &plan.alpha_channel};
    for (const Output_Channel& c : plan.colour_channels)
        all.push_back(&c);
    for (const Output_Channel& c : plan.kept)
        all.push_back(&c);
    if (std::none_of(all.begin(), all.end(), [](const Output_Channel* c) { return c->type == "double"; }))
        return;
    plan.notes.push_back("'" + plan.path + "' is written in scanlines: the image library reads " +
                         plan.format_name + " tiles of 64-bit floating point as zeros");
    plan.tile_width = plan.tile_height = 0;
}

void follow_types(Output_Plan& plan)
{
    const std::string colour_type = plan.grey ? plan.grey_channel.type : plan.colour_channels[0].type;
    if (plan.grey)
        for (Output_Channel& c : plan.colour_channels)
            c.type = colour_type;
    else
        plan.grey_channel.type = colour_type;
    if (!plan.alpha) plan.alpha_channel.type = colour_type;
}

} // namespace

bool holds_tiles_of(const Output_Plan& plan, int width, int height)
{
    const int multiple = format_traits(plan.format_name).tile_multiple;
    return plan.holds_tiles && width > 0 && height > 0 && width % multiple == 0 && height % multiple == 0;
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
    if (!plan_format(plan, error)) return false;
    std::unique_ptr<OIIO::ImageInput> in;
    const Image_File_Info& info = plan.source_info;
    if (request.source) {
        plan.has_source = true;
        plan.source = *request.source;
        in = open_input(*request.source, plan.source_info, error);
        // A Source of inks is refused by its reading unless its channels are named.
        if (in) plan.source_inks = ink_channels(in->spec(), plan.source_info.format);
        if (!in || (request.source->channels.empty() && !plan.source_inks.empty())) {
            source_failed = true;
            return false;
        }
        say_what_is_left_out(plan);
    }
    const OIIO::ImageSpec* source = in ? &in->spec() : nullptr;
    plan_chunks(plan, source);
    const Format_Traits& traits = format_traits(plan.format_name);
    plan.straight = request.straight_alpha || traits.straight_alpha ||
                    (info.premultiplied_on_reading && traits.alpha_either_way);
    if (!plan_layout(plan, source != nullptr, error)) return false;
    name_channels(plan, source != nullptr);
    // Named Source channels are the output's only ones.
    if (source && request.source->channels.empty()) keep_other_channels(plan, request.scale);
    choose_types(plan, wanted_samples(plan, request, source));
    follow_types(plan);
    keep_tiles_readable(plan);
    return true;
}

} // namespace kv::render
