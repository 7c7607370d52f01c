#include "base/openfx/plugin_ofx.h"

#include <cstdlib>
#include <limits>
#include <list>
#include <sstream>

#include "base/host_recognition.h"
#include "base/openfx/ofx_action_time.h"
#include "base/openfx/ofx_aligned_layers.h"
#include "base/openfx/ofx_host_context.h"
#include "base/openfx/ofx_pixel_grid.h"
#include "base/openfx/ofx_render_context.h"
#include "util/assert.h"
#include "util/log.h"

namespace kv {

namespace {

// The records the effect is given: each clip's pixels at the action's render scale.
std::map<std::string, Layer_Region> layer_regions(const std::map<std::string, Clip_Region>& clips,
                                                  OfxPointD render_scale)
{
    std::map<std::string, Layer_Region> regions;
    for (const auto& [name, clip] : clips) {
        Layer_Region& region = regions[name];
        region.x_min = clip.pixels.x_min;
        region.x_max = clip.pixels.x_max;
        region.y_min = clip.pixels.y_min;
        region.y_max = clip.pixels.y_max;
        region.scale_x = static_cast<float>(render_scale.x);
        region.scale_y = static_cast<float>(render_scale.y);
        region.pixel_aspect = static_cast<float>(clip.pixel_aspect);
    }
    return regions;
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
    const std::int64_t project_height = truncated(effect->getProjectExtent().y * render_scale.y);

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

std::map<std::string, Clip_Region> Plugin_OFX::clip_regions(double time, OfxPointD render_scale)
{
    std::map<std::string, Clip_Region> clips;
    auto add = [&](OFX::Clip& clip, const std::string& name) {
        clips[name] = clip_region(clip.getRegionOfDefinition(time), render_scale, clip.getPixelAspectRatio());
    };
    add(*fetchClip(source_clip_name()), source_clip_name());
    for (Parameter* parameter : the_plugin().parameters()) {
        auto* layer = dynamic_cast<Layer_Parameter*>(parameter);
        if (layer == nullptr) continue;
        const std::string& name = layer->description().unique_name;
        OFX::Clip* clip = fetchClip(name);
        if (clip->isConnected()) add(*clip, name);
    }
    return clips;
}

std::map<std::string, Layer_Region> Plugin_OFX::get_layer_regions(double time, OfxPointD render_scale)
{
    return layer_regions(clip_regions(time, render_scale), render_scale);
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
    const std::map<std::string, Clip_Region> clips = clip_regions(args.time, args.renderScale);
    const Layer_Region region =
        plugin.region_of_definition(plugin_context, layer_regions(clips, args.renderScale));
    // The output lies on the source's pixels.
    const Clip_Region& source = clips.at(source_clip_name());
    const Region_Bounds answer{region.x_min, region.x_max, region.y_min, region.y_max};
    if (same_bounds(covering_pixels(rod, source.grid), answer))
        return false; // the host's own rectangle covers the same pixels: it stands
    // Bounds the effect kept go back as the host gave them, not as a product that may miss the pixel.
    rod = to_canonical(answer, source.grid, source.pixels, source.canonical);
    return true;
}

void Plugin_OFX::getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                                      OFX::RegionOfInterestSetter& rois)
{
    Plugin& plugin = the_plugin();
    const Action_Time_Scope time_scope(args.time);
    Plugin_Context plugin_context = get_plugin_context(args.time, args.renderScale);
    const std::map<std::string, Clip_Region> clips = clip_regions(args.time, args.renderScale);
    const std::map<std::string, Layer_Region> regions = layer_regions(clips, args.renderScale);
    // The region to render lies on the output's pixels, which are the source's.
    const Clip_Region requested =
        clip_region(args.regionOfInterest, args.renderScale, clips.at(source_clip_name()).grid.pixel_aspect);

    auto answer = [&](const std::string& name) {
        const Region_Bounds b = plugin.region_of_interest(plugin_context, name, requested.pixels, regions);
        // A bound left as asked (the source) or as the clip's own (a layer) goes back exactly as the
        // host gave it: a region fed back must not grow by the rounding of a product.
        const Clip_Region& given = name == source_clip_name() ? requested : clips.at(name);
        rois.setRegionOfInterest(*fetchClip(name),
                                 to_canonical(b, clips.at(name).grid, given.pixels, given.canonical));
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
