// The output's layout, planned from the Source file's header and what the output's writer holds; see
// image_write.h.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image_file_detail.h"
#include "image_write.h"
#include "output_detail.h"

namespace kv::render {

namespace {

// The channel format the writer for `path` takes when asked for `type` in a one-pixel image of
// `channels` channels encoded in memory, or nothing when the writer cannot be asked.
std::optional<OIIO::TypeDesc> written_type(const std::string& path, int channels, bool alpha,
                                           OIIO::TypeDesc type)
{
    auto probe = OIIO::ImageOutput::create(path);
    OIIO::Filesystem::IOVecOutput discarded;
    OIIO::ImageSpec one(1, 1, channels, type);
    one.alpha_channel = alpha ? channels - 1 : -1;
    const float pixel[4] = {0, 0, 0, 1};
    if (!probe || !probe->supports("ioproxy") || !probe->set_ioproxy(&discarded) || !probe->open(path, one))
        return std::nullopt;
    const OIIO::TypeDesc written = probe->spec().format;
    probe->write_image(OIIO::TypeDesc::FLOAT, pixel);
    probe->close();
    return written;
}

// Significant bits a type holds of a value between 0 and 1.
int bits(OIIO::TypeDesc type)
{
    if (type == OIIO::TypeDesc::UINT8) return 8;
    if (type == OIIO::TypeDesc::HALF) return 11;
    if (type == OIIO::TypeDesc::UINT16) return 16;
    if (type == OIIO::TypeDesc::UINT32) return 32;
    return 24;
}

// The one type that `plan`'s writer takes for `wanted`, and whether that holds all of it.
OIIO::TypeDesc nearest_type(const Output_Plan& plan, OIIO::TypeDesc wanted)
{
    int count = 4;
    for (int n : {4, 3, 1, 2})
        if (plan.holds_count[n]) {
            count = n;
            break;
        }
    const bool alpha = plan.holds_alpha && (count == 2 || count == 4);
    OIIO::TypeDesc best = wanted;
    int best_bits = -1;
    for (OIIO::TypeDesc t :
         {wanted, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT), OIIO::TypeDesc(OIIO::TypeDesc::UINT16),
          OIIO::TypeDesc(OIIO::TypeDesc::HALF), OIIO::TypeDesc(OIIO::TypeDesc::UINT8)}) {
        const std::optional<OIIO::TypeDesc> written = written_type(plan.path, count, alpha, t);
        if (!written) return wanted; // a writer we cannot ask is left to its own choice
        if (t == wanted && type_holds(*written, wanted)) return *written;
        if (bits(*written) > best_bits) {
            best = *written;
            best_bits = bits(*written);
        }
    }
    return best;
}

std::string names_of(const std::vector<const Output_Channel*>& channels)
{
    std::vector<Output_Channel> named;
    for (const Output_Channel* c : channels)
        named.push_back(*c);
    return channel_names_text(named);
}

// Sets each channel's written type from its wanted one, saying every change.
void choose_types(Output_Plan& plan, const std::vector<std::pair<Output_Channel*, OIIO::TypeDesc>>& wanted)
{
    std::vector<std::pair<Output_Channel*, OIIO::TypeDesc>> written;
    if (plan.per_channel_formats) {
        std::map<std::string, OIIO::TypeDesc> nearest;
        for (const auto& [channel, type] : wanted) {
            const auto known = nearest.find(type.c_str());
            const OIIO::TypeDesc t =
                known != nearest.end() ? known->second : (nearest[type.c_str()] = nearest_type(plan, type));
            written.emplace_back(channel, t);
        }
    } else {
        // One format for all: the smallest that holds every wanted one.
        OIIO::TypeDesc common = OIIO::TypeDesc::FLOAT;
        for (OIIO::TypeDesc t : {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16, OIIO::TypeDesc::HALF}) {
            bool all = true;
            for (const auto& [channel, type] : wanted)
                all = all && type_holds(t, type);
            if (all) {
                common = t;
                break;
            }
        }
        const OIIO::TypeDesc t = nearest_type(plan, common);
        for (const auto& [channel, type] : wanted)
            written.emplace_back(channel, t);
    }
    // One line for each change of type, naming the channels.
    std::map<std::pair<std::string, std::string>, std::vector<const Output_Channel*>> changes;
    for (size_t i = 0; i < wanted.size(); ++i) {
        Output_Channel* channel = written[i].first;
        channel->type = written[i].second.c_str();
        if (written[i].second != wanted[i].second)
            changes[{wanted[i].second.c_str(), written[i].second.c_str()}].push_back(channel);
    }
    if (plan.format_name == "hdr") {
        // Its float is a shared exponent over 8-bit mantissas, less precise than any channel format.
        std::vector<const Output_Channel*> all;
        for (const auto& w : written)
            all.push_back(w.first);
        plan.warnings.push_back(
            "hdr files hold about 8 significant bits per channel under a shared exponent: '" + plan.path +
            "' holds " + names_of(all) + " with less precision than " + wanted.front().second.c_str() +
            " channels");
        return;
    }
    for (const auto& [types, channels] : changes) {
        const OIIO::TypeDesc from(types.first.c_str()), to(types.second.c_str());
        const std::string what = plan.format_name + " files cannot hold " + types.first + " channels (" +
                                 names_of(channels) + "): '" + plan.path + "' is written as " + types.second;
        if (type_holds(to, from))
            plan.notes.push_back(what + ", which holds every " + types.first + " value");
        else if (is_integer(to) && !is_integer(from))
            plan.warnings.push_back(what + ", which holds only 0 .. 1" +
                                    (bits(to) < bits(from) ? ", with less precision" : ""));
        else
            plan.warnings.push_back(what + ", with less precision");
    }
}

} // namespace

bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b)
{
    if (a == b) return true;
    const bool small = b == OIIO::TypeDesc::UINT8 || b == OIIO::TypeDesc::UINT16 || b == OIIO::TypeDesc::HALF;
    if (a == OIIO::TypeDesc::FLOAT) return small;
    return (a == OIIO::TypeDesc::UINT16 || a == OIIO::TypeDesc::HALF) && b == OIIO::TypeDesc::UINT8;
}

bool is_integer(OIIO::TypeDesc type)
{
    return type.basetype != OIIO::TypeDesc::HALF && type.basetype != OIIO::TypeDesc::FLOAT &&
           type.basetype != OIIO::TypeDesc::DOUBLE;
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
    plan.holds_alpha = writer->supports("alpha");
    // Only these writers take any number of channels and tiles as asked (the DPX writer, which claims
    // any number of channels, aborts the process on two).
    plan.holds_any_channels = plan.format_name == "openexr" || plan.format_name == "tiff";
    plan.holds_tiles = plan.holds_any_channels && writer->supports("tiles");
    plan.per_channel_formats = writer->supports("channelformats");
    if (writer->supports("ioproxy"))
        for (int n = 1; n <= 4; ++n)
            plan.holds_count[n] =
                !(plan.format_name == "dpx" && n == 2) &&
                written_type(path, n, (n == 2 || n == 4) && plan.holds_alpha, OIIO::TypeDesc::UINT8)
                    .has_value();

    std::unique_ptr<OIIO::ImageInput> in;
    Image_File_Info& info = plan.source_info;
    if (request.source) {
        plan.has_source = true;
        plan.source = *request.source;
        in = open_input(*request.source, request.memory_limit, info, error);
        if (!in) {
            source_failed = true;
            return false;
        }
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
    const auto wanted_type = [&](int channel) -> OIIO::TypeDesc {
        if (request.asked) return type_of(*request.asked);
        if (channel < 0) return type_of(request.without_source);
        return in->spec().channelformat(channel);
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
        else
            plan.kept = others;
    }

    // The channel formats of the planned channels; the others follow them.
    std::vector<std::pair<Output_Channel*, OIIO::TypeDesc>> wanted;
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
        // Read as float a band at a time; the library decodes whole rows of tiles (or of scanlines) of
        // all the file's channels for it.
        const long long pixel = static_cast<long long>(spec.pixel_bytes(true));
        plan.kept_band_rows = spec.tile_width > 0 ? std::min(std::max(spec.tile_height, 1), spec.height) : 1;
        const long long decoded = spec.tile_width > 0
                                      ? (spec.width + static_cast<long long>(spec.tile_width)) *
                                            std::max(spec.tile_height, 1) * pixel * 2
                                      : spec.width * pixel * 2;
        plan.kept_band_bytes = static_cast<long long>(spec.width) * static_cast<long long>(plan.kept.size()) *
                                   4 * plan.kept_band_rows +
                               decoded;
    }
    return true;
}

} // namespace kv::render
