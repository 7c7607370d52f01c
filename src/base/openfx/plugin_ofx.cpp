#include "base/openfx/plugin_ofx.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <list>
#include <sstream>

#include "base/host_recognition.h"
#include "base/openfx/ofx_action_time.h"
#include "base/openfx/ofx_aligned_layers.h"
#include "base/openfx/ofx_host_context.h"
#include "base/openfx/ofx_render_context.h"
#include "util/assert.h"
#include "util/log.h"

namespace kv {

namespace {

// Host coordinates as whole numbers: truncated toward zero, or rounded down or up. NaN and
// out-of-range values cannot be converted, so they are pinned instead.
std::int64_t truncate(double v)
{
    if (std::isnan(v)) return 0;
    constexpr double limit = 9.2e18;
    if (v >= limit) return static_cast<std::int64_t>(limit);
    if (v <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(v);
}

std::int64_t round_down(double v)
{
    return truncate(std::floor(v));
}

std::int64_t round_up(double v)
{
    return truncate(std::ceil(v));
}

// A rectangle as whole pixels that cover it: a fractional bound (non-square pixels, a scaled
// project) widens the record rather than losing the pixel it cuts.
Region_Bounds covering_bounds(const OfxRectD& r)
{
    return Region_Bounds{round_down(r.x1), round_up(r.x2), round_down(r.y1), round_up(r.y2)};
}

std::int64_t channel_bytes(OFX::BitDepthEnum depth)
{
    switch (depth) {
        case OFX::eBitDepthUByte: return 1;
        case OFX::eBitDepthUShort: return 2;
        case OFX::eBitDepthFloat: return 4;
        default: return 0;
    }
}

// The format of the image as it really is, whatever the clip was declared as.
Pixel_Format image_format(const OFX::Image& image)
{
    const std::int64_t size = channel_bytes(image.getPixelDepth());
    switch (image.getPixelComponents()) {
        case OFX::ePixelComponentRGBA: return Pixel_Format(1, 4, 0, size, 4 * size, 0, 1, 2, 3);
        case OFX::ePixelComponentRGB: return Pixel_Format(1, 3, 0, size, 3 * size, 0, 1, 2, -1);
        case OFX::ePixelComponentAlpha: return Pixel_Format(1, 1, 0, size, size, 0, -1, -1, -1);
        default: return Pixel_Format();
    }
}

bool has_image(const Layer_Description& d)
{
    return d.data != nullptr;
}

} // namespace

Plugin_OFX::Plugin_OFX(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {}

Plugin_OFX::~Plugin_OFX() = default;

void Plugin_OFX::set_plugin(std::unique_ptr<Plugin>& plugin)
{
    plugin_ = std::move(plugin);
}

Plugin& Plugin_OFX::the_plugin()
{
    ASSERT(plugin_ != nullptr, "the instance has no plug-in object");
    return *plugin_;
}

std::shared_ptr<OFX::Image> Plugin_OFX::fetch_layer(OFX::ImageEffect* effect, Layer_Description& description,
                                                    const std::string& clip_name, double time,
                                                    OfxPointD render_scale)
{
    std::shared_ptr<OFX::Image> image;
    OFX::Clip* clip = effect->fetchClip(clip_name);
    if (!clip->isConnected()) return image;
    image.reset(clip->fetchImage(time));
    if (!image) return image;

    const OfxRectI bounds = image->getBounds();
    const std::int64_t row_bytes = image->getRowBytes();
    const std::int64_t width = std::int64_t{bounds.x2} - bounds.x1;
    const std::int64_t height = std::int64_t{bounds.y2} - bounds.y1;
    // Measured against the project's height at this render scale, so that positions scale with the
    // images: a point at full resolution times the render scale lands on the same pixel.
    const std::int64_t project_height = truncate(effect->getProjectExtent().y * render_scale.y);

    description.x = bounds.x1;
    description.y = project_height - bounds.y2;
    description.scale_x = static_cast<float>(render_scale.x);
    description.scale_y = static_cast<float>(render_scale.y);
    description.pixel_aspect = static_cast<float>(image->getPixelAspectRatio());
    description.premultiplied = image->getPreMultiplication() != OFX::eImageUnPreMultiplied;
    description.pixel_format = image_format(*image);

    auto* data = static_cast<unsigned char*>(image->getPixelData());
    if (width <= 0 || height <= 0 || data == nullptr) {
        // Nothing addressable: no size, no data.
        description.width = 0;
        description.height = 0;
        description.data = nullptr;
        description.stride = 0;
        return image;
    }
    const std::int64_t pixel_bytes =
        description.pixel_format.storage == 1 ? description.pixel_format.full_size : 0;
    ASSERT(std::llabs(row_bytes) >= width * pixel_bytes,
           "image rows of clip '" << clip_name << "' hold " << row_bytes << " bytes, fewer than " << width
                                  << " pixels of " << pixel_bytes << " bytes");
    description.width = width;
    description.height = height;
    // Host images are stored bottom-up: the top row is the last one in memory.
    description.data = data + (height - 1) * row_bytes;
    description.stride = -row_bytes;
    return image;
}

Plugin_Context Plugin_OFX::get_plugin_context(double time, OfxPointD render_scale)
{
    Plugin_Context context;
    context.get_float_layer = [](std::string) { return std::shared_ptr<Layer<float>>(); };
    context.has_float_layer = [](std::string) { return false; };
    context.get_factor = [] { return 1.0; };
    context.get_layer = [this, time, render_scale](std::string clip_name) -> std::shared_ptr<Layer_Typeless> {
        if (host_is_fusion()) return {};
        Layer_Description description;
        std::shared_ptr<OFX::Image> image = fetch_layer(this, description, clip_name, time, render_scale);
        auto aligned = std::make_shared<Aligned_Layers>(this);
        aligned->take(description);
        auto* layer = new Layer_Typeless();
        static_cast<Layer_Description&>(*layer) = description;
        // The deleter holds the image (and any aligned copy): they are released with the last copy of
        // the pointer.
        return std::shared_ptr<Layer_Typeless>(layer, [image, aligned](Layer_Typeless* p) { delete p; });
    };
    context.get_source_description = [this, time, render_scale]() {
        Layer_Description description;
        fetch_layer(this, description, source_clip_name(), time, render_scale);
        // The image is gone once fetch_layer's pointer is dropped: hand out the geometry only.
        description.data = nullptr;
        return description;
    };
    return context;
}

Render_Context Plugin_OFX::get_render_context(OFX::ImageEffect* effect, Timing_Table* table)
{
    return make_render_context_ofx(effect, table);
}

std::map<std::string, Layer_Region> Plugin_OFX::get_layer_regions(double time, OfxPointD render_scale)
{
    std::map<std::string, Layer_Region> regions;
    auto add = [&](OFX::Clip& clip, const std::string& name) {
        const Region_Bounds bounds = covering_bounds(clip.getRegionOfDefinition(time));
        Layer_Region region;
        region.x_min = bounds.x_min;
        region.x_max = bounds.x_max;
        region.y_min = bounds.y_min;
        region.y_max = bounds.y_max;
        region.scale_x = static_cast<float>(render_scale.x);
        region.scale_y = static_cast<float>(render_scale.y);
        region.pixel_aspect = static_cast<float>(clip.getPixelAspectRatio());
        regions[name] = region;
    };
    add(*fetchClip(source_clip_name()), source_clip_name());
    for (Parameter* parameter : the_plugin().parameters()) {
        auto* layer = dynamic_cast<Layer_Parameter*>(parameter);
        if (layer == nullptr) continue;
        const std::string& name = layer->description().unique_name;
        OFX::Clip* clip = fetchClip(name);
        if (clip->isConnected()) add(*clip, name);
    }
    return regions;
}

void Plugin_OFX::render(const OFX::RenderArguments& args)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);

    // Declared in the reverse of the order in which they are released.
    Timing_Table table;
    Render_Context render_context = get_render_context(this, &table);
    Plugin_Context plugin_context = get_plugin_context(args.time, args.renderScale);
    Layer_Description source;
    std::shared_ptr<OFX::Image> source_image =
        fetch_layer(this, source, source_clip_name(), args.time, args.renderScale);
    Layer_Description output;
    std::shared_ptr<OFX::Image> output_image =
        fetch_layer(this, output, output_clip_name(), args.time, args.renderScale);
    std::map<std::string, Layer_Description> layers;
    std::list<std::shared_ptr<OFX::Image>> layer_images;

    for (Parameter* parameter : plugin.parameters()) {
        auto* layer = dynamic_cast<Layer_Parameter*>(parameter);
        if (layer == nullptr) continue;
        const std::string& name = layer->description().unique_name;
        Layer_Description description;
        std::shared_ptr<OFX::Image> image = fetch_layer(this, description, name, args.time, args.renderScale);
        if (has_image(description) && !(description.pixel_format == output.pixel_format)) {
            // The effect reads extra inputs with the output's pixel type: a different format would be
            // read as the wrong type, so the input counts as not connected.
            description = Layer_Description();
            image.reset();
        }
        layer_images.push_back(image);
        layers[name] = description;
    }
    if (has_image(source)) {
        ASSERT(source.pixel_format == output.pixel_format,
               "the source image's pixel format differs from the output's");
    }
    // An image whose pixels are not aligned to its channel size reaches the effect as an aligned copy;
    // the output's copy goes back into the host's rows after the render.
    Aligned_Layers aligned(this);
    aligned.take(source);
    aligned.take_output(output);
    for (auto& [name, description] : layers)
        aligned.take(description);

    plugin.render(plugin_context, render_context, source, output, layers, output.pixel_format);
    aligned.write_back();

    process_log().write(table.to_string() + "\n", 1);
}

void Plugin_OFX::instance_changed(const OFX::InstanceChangedArgs& args, const std::string& name)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);
    Plugin_Context plugin_context = get_plugin_context(args.time, args.renderScale);
    if (args.reason == OFX::eChangeUserEdit) {
        Timing_Table table;
        Render_Context render_context = get_render_context(this, &table);
        plugin.parameter_changed(plugin_context, render_context, name);
    }
    plugin.update_parameter_states(plugin_context);
}

void Plugin_OFX::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name)
{
    instance_changed(args, name);
}

void Plugin_OFX::changedClip(const OFX::InstanceChangedArgs& args, const std::string& name)
{
    instance_changed(args, name);
}

bool Plugin_OFX::getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);
    Plugin_Context plugin_context = get_plugin_context(args.time, args.renderScale);
    const std::map<std::string, Layer_Region> regions = get_layer_regions(args.time, args.renderScale);
    const Layer_Region region = plugin.region_of_definition(plugin_context, regions);
    const Region_Bounds proposed = covering_bounds(rod);
    if (proposed.x_min == region.x_min && proposed.x_max == region.x_max && proposed.y_min == region.y_min &&
        proposed.y_max == region.y_max) {
        return false; // the host's own rectangle stands
    }
    rod.x1 = static_cast<double>(region.x_min);
    rod.y1 = static_cast<double>(region.y_min);
    rod.x2 = static_cast<double>(region.x_max);
    rod.y2 = static_cast<double>(region.y_max);
    return true;
}

void Plugin_OFX::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                                      OFX::RegionOfInterestSetter& rois)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);
    Plugin_Context plugin_context = get_plugin_context(args.time, args.renderScale);
    const std::map<std::string, Layer_Region> regions = get_layer_regions(args.time, args.renderScale);
    const Region_Bounds requested = covering_bounds(args.regionOfInterest);

    auto answer = [&](const std::string& name) {
        const Region_Bounds b = plugin.region_of_interest(plugin_context, name, requested, regions);
        const OfxRectD rect{static_cast<double>(b.x_min), static_cast<double>(b.y_min),
                            static_cast<double>(b.x_max), static_cast<double>(b.y_max)};
        rois.setRegionOfInterest(*fetchClip(name), rect);
    };
    answer(source_clip_name());
    for (Parameter* parameter : plugin.parameters()) {
        auto* layer = dynamic_cast<Layer_Parameter*>(parameter);
        if (layer == nullptr) continue;
        const std::string& name = layer->description().unique_name;
        if (fetchClip(name)->isConnected()) answer(name);
    }
}

void Plugin_OFX::getFramesNeeded(const OFX::FramesNeededArguments& args, OFX::FramesSetter& frames)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);
    const OfxRangeD range{args.time, args.time};
    frames.setFramesNeeded(*fetchClip(source_clip_name()), range);
    for (Parameter* parameter : plugin.parameters()) {
        auto* layer = dynamic_cast<Layer_Parameter*>(parameter);
        if (layer == nullptr || !layer->description().temporal_clip_access) continue;
        OFX::Clip* clip = fetchClip(layer->description().unique_name);
        if (clip->isConnected()) frames.setFramesNeeded(*clip, range);
    }
}

void Plugin_OFX::getClipPreferences(OFX::ClipPreferencesSetter&) {}

} // namespace kv
