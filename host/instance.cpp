/*
 * Drives one plug-in instance through the OpenFX actions a host sends it. The constructor copies a
 * context descriptor's properties, clips and parameters into an instance effect, and create() and
 * the destructor bracket its life with the create and destroy actions. Callers connect input
 * images to clips and may set the project size and depth. Each action method builds in/out
 * property sets, calls the plug-in through Plugin::call and reads the answer back. render() and
 * instance_changed() call prepare() first, which stores converted and rescaled copies of the
 * inputs on each clip for fetching, and unprepare() afterwards, which drops them along with the
 * output image.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "clip_properties.h"
#include "ofx_api.h"
#include "param_properties.h"
#include "pixel_region.h"
#include "plugin.h"

namespace kv::host {
namespace {

// Stores a rectangle as one four-valued double property, in the x1, y1, x2, y2 order that get_rect
// reads back.
void set_rect(Property_Set& p, const std::string& name, const OfxRectD& r)
{
    p.define_double(name, {r.x1, r.y1, r.x2, r.y2}, 4);
}

OfxRectD get_rect(const Property_Set& p, const std::string& name)
{
    return {p.get_double(name, 0), p.get_double(name, 1), p.get_double(name, 2), p.get_double(name, 3)};
}

// OK and reply-default both count as success, because a plug-in that leaves an action to the host
// has not failed.
bool succeeded(OfxStatus s)
{
    return s == kOfxStatOK || s == kOfxStatReplyDefault;
}

} // namespace

// Project values start at 1920x1080 with aspect 1, duration 1 and 25 fps, until connect() or
// set_project_size() changes the size, offset and extent.
Instance::Instance(Plugin& plugin, const Effect& descriptor) : plugin_(plugin)
{
    effect_ = std::make_unique<Effect>(plugin.host(), Effect_Kind::instance);
    Effect& e = *effect_;
    e.context = descriptor.context;
    Property_Set& p = e.props;
    p.copy_from(descriptor.props);
    // Every property copied from the descriptor becomes read-only, so the plug-in cannot change
    // what it described; the properties defined below keep their own flags.
    for (const auto& [name, property] : p.all())
        p.find(name)->read_only = true;
    p.define_string(kOfxPropType, {kOfxTypeImageEffectInstance}, 1, true);
    p.define_string(kOfxImageEffectPropContext, {descriptor.context}, 1, true);
    p.define_pointer(kOfxPropInstanceData, nullptr);
    p.define_double(kOfxImageEffectPropProjectSize, {1920, 1080}, 2, true);
    p.define_double(kOfxImageEffectPropProjectOffset, {0, 0}, 2, true);
    p.define_double(kOfxImageEffectPropProjectExtent, {1920, 1080}, 2, true);
    p.define_double(kOfxImageEffectPropProjectPixelAspectRatio, {1.0}, 1, true);
    p.define_double(kOfxImageEffectInstancePropEffectDuration, {1.0}, 1, true);
    p.define_double(kOfxImageEffectPropFrameRate, {25.0}, 1, true);
    p.define_int(kOfxPropIsInteractive, {0}, 1, true);
    // Tiles support repeats what the plug-in described, and unlike the other instance properties
    // it is left writable.
    p.define_int(kOfxImageEffectPropSupportsTiles,
                 {descriptor.props.get_int(kOfxImageEffectPropSupportsTiles)});
    p.define_pointer(kOfxImageEffectPropPluginHandle, const_cast<OfxPlugin*>(&plugin.ofx()), true);
    // Each clip is copied afresh from the descriptor, turned into its instance form, and given
    // properties for the effect's current depth.
    for (const auto& c : descriptor.clips) {
        auto clip = std::make_unique<Clip_Object>(e, c->name);
        clip->props.copy_from(c->props);
        init_clip_instance(*clip);
        update_clip_instance(*clip, e.depth);
        e.clips.push_back(std::move(clip));
    }
    for (const auto& d : descriptor.params.params) {
        auto param = std::make_unique<Param_Object>(d->name, d->type);
        param->props.copy_from(d->props);
        // The shape fields are copied directly because init_param_instance reads dimension, is_int
        // and is_string to build the default value.
        param->dimension = d->dimension;
        param->is_int = d->is_int;
        param->is_string = d->is_string;
        init_param_instance(*param);
        e.params.params.push_back(std::move(param));
    }
}

Instance::~Instance()
{
    // Destroy is sent only when create succeeded, so a plug-in never sees destroy for an instance
    // it did not accept.
    if (created_) plugin_.call(kOfxActionDestroyInstance, effect_.get(), nullptr, nullptr);
}

OfxStatus Instance::create()
{
    const OfxStatus s = plugin_.call(kOfxActionCreateInstance, effect_.get(), nullptr, nullptr);
    // Only kOfxStatOK counts as created; reply-default does not, and in that case the destructor
    // sends no destroy action.
    created_ = s == kOfxStatOK;
    return s;
}

// Replaces an input clip's image and drops its prepared copy, so the next prepare() converts the
// new image. A null image leaves the clip empty, and output clips or unknown names throw.
void Instance::connect(const std::string& name, std::shared_ptr<Image_Buffer> image)
{
    Clip_Object* clip = effect_->clip(name);
    if (!clip || clip->is_output()) throw std::invalid_argument("no input clip named '" + name + "'");
    clip->source = std::move(image);
    clip->prepared.reset();
    update_clip_instance(*clip, effect_->depth);
    // While no explicit project size is set, a Source sets the project from its bounds: bounds
    // (10, 20)-(730, 596) give size 720x576, offset (10, 20) and extent (730, 596).
    if (name == "Source" && clip->source && !project_set_) {
        const OfxRectI b = clip->source->bounds;
        Property_Set& p = effect_->props;
        p.set_doubles(kOfxImageEffectPropProjectSize, {double(b.x2 - b.x1), double(b.y2 - b.y1)});
        p.set_doubles(kOfxImageEffectPropProjectOffset, {double(b.x1), double(b.y1)});
        p.set_doubles(kOfxImageEffectPropProjectExtent, {double(b.x2), double(b.y2)});
    }
}

void Instance::disconnect(const std::string& name)
{
    // Disconnecting is connecting nothing, so the same name check and prepared-copy reset apply.
    connect(name, nullptr);
}

Param_Object& Instance::param(const std::string& name)
{
    Param_Object* p = effect_->params.find(name);
    if (!p) throw std::invalid_argument("no parameter named '" + name + "'");
    return *p;
}

// Puts the project at the origin with the given size; from then on, connecting a Source no longer
// overrides it.
void Instance::set_project_size(double width, double height)
{
    Property_Set& p = effect_->props;
    p.set_doubles(kOfxImageEffectPropProjectSize, {width, height});
    p.set_doubles(kOfxImageEffectPropProjectOffset, {0, 0});
    p.set_doubles(kOfxImageEffectPropProjectExtent, {width, height});
    project_set_ = true;
}

// Every clip's prepared copy is dropped because it was converted for the previous depth.
void Instance::set_depth(Pixel_Depth depth)
{
    effect_->depth = depth;
    for (const auto& c : effect_->clips) {
        c->prepared.reset();
        update_clip_instance(*c, depth);
    }
}

// Sends the change wrapped in begin and end actions that carry the reason. If begin fails, nothing
// else is sent. End is sent even when the change itself fails, and the change's failure takes
// precedence over end's status in the result.
OfxStatus Instance::instance_changed(const std::string& type, const std::string& name,
                                     const std::string& reason, double time, OfxPointD scale)
{
    Property_Set bracket;
    bracket.define_string(kOfxPropChangeReason, {reason});
    OfxStatus s = plugin_.call(kOfxActionBeginInstanceChanged, effect_.get(), &bracket, nullptr);
    if (!succeeded(s)) return s;
    Property_Set in;
    in.define_string(kOfxPropType, {type});
    in.define_string(kOfxPropName, {name});
    in.define_string(kOfxPropChangeReason, {reason});
    in.define_double(kOfxPropTime, {time});
    in.define_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    // Images fetched while the change is handled come at the action's render scale.
    const bool scaled = scale.x > 0 && scale.y > 0;
    // Only a positive scale prepares inputs. The matching unprepare() clears them along with any
    // output, so nothing prepared here outlives the action.
    if (scaled) prepare(effect_->depth, scale);
    s = plugin_.call(kOfxActionInstanceChanged, effect_.get(), &in, nullptr);
    if (scaled) unprepare();
    const OfxStatus end = plugin_.call(kOfxActionEndInstanceChanged, effect_.get(), &bracket, nullptr);
    return succeeded(s) ? end : s;
}

// On any status other than OK, reply-default included, the result is the context default from
// image_effect_region; the plug-in's status is returned unchanged.
OfxStatus Instance::region_of_definition(double time, OfxPointD scale, OfxRectD& rod)
{
    Property_Set in;
    in.define_double(kOfxPropTime, {time});
    in.define_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    // The context default: the Source's region, or the project when nothing is connected. Hosts
    // that do not offer it as the starting answer start from zeros.
    OfxRectD fallback{0, 0, 0, 0};
    image_effect_region(fallback);
    Property_Set out;
    const bool prefill = plugin_.host().options().prefill_region_of_definition;
    // With the prefill option the plug-in starts from the default region, and otherwise from
    // zeros. In that case a plug-in that returns OK without writing the property gets zeros back.
    set_rect(out, kOfxImageEffectPropRegionOfDefinition, prefill ? fallback : OfxRectD{0, 0, 0, 0});
    const OfxStatus s = plugin_.call(kOfxImageEffectActionGetRegionOfDefinition, effect_.get(), &in, &out);
    rod = s == kOfxStatOK ? get_rect(out, kOfxImageEffectPropRegionOfDefinition) : fallback;
    return s;
}

// Source bounds are in pixels, so only x is multiplied by the pixel aspect to reach canonical
// units: bounds 0..720 at aspect 1.0926 give x2 = 786.672. A non-positive aspect counts as 1.
void Instance::image_effect_region(OfxRectD& rod) const
{
    const Clip_Object* source = effect_->clip("Source");
    if (source && source->source) {
        const OfxRectI b = source->source->bounds;
        const double par = source->source->pixel_aspect > 0 ? source->source->pixel_aspect : 1.0;
        rod = {b.x1 * par, double(b.y1), b.x2 * par, double(b.y2)};
        return;
    }
    const Property_Set& p = effect_->props;
    rod = {0, 0, p.get_double(kOfxImageEffectPropProjectExtent, 0),
           p.get_double(kOfxImageEffectPropProjectExtent, 1)};
}

// Each input clip's RoI is preset to the requested region, so a plug-in that leaves a clip unset,
// or leaves the whole action to the host, asks for exactly that region. Output clips get no entry,
// and rois is filled whatever the status.
OfxStatus Instance::regions_of_interest(double time, OfxPointD scale, OfxRectD region,
                                        std::map<std::string, OfxRectD>& rois)
{
    Property_Set in;
    in.define_double(kOfxPropTime, {time});
    in.define_double(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
    set_rect(in, kOfxImageEffectPropRegionOfInterest, region);
    Property_Set out;
    for (const auto& c : effect_->clips)
        if (!c->is_output()) set_rect(out, kOfxImageClipPropRoI_ + c->name, region);
    const OfxStatus s = plugin_.call(kOfxImageEffectActionGetRegionsOfInterest, effect_.get(), &in, &out);
    rois.clear();
    for (const auto& c : effect_->clips)
        if (!c->is_output()) rois[c->name] = get_rect(out, kOfxImageClipPropRoI_ + c->name);
    return s;
}

OfxStatus Instance::frames_needed(double time, std::map<std::string, std::vector<double>>& ranges)
{
    Property_Set in;
    in.define_double(kOfxPropTime, {time});
    // Every range starts empty: a clip the plug-in does not name needs no frame, unless the plug-in
    // leaves the whole answer to the host, which then needs the current frame of every input.
    Property_Set out;
    for (const auto& c : effect_->clips)
        if (!c->is_output()) out.define_double(kOfxImageClipPropFrameRange_ + c->name, {}, 0);
    const OfxStatus s = plugin_.call(kOfxImageEffectActionGetFramesNeeded, effect_.get(), &in, &out);
    ranges.clear();
    for (const auto& c : effect_->clips) {
        if (c->is_output()) continue;
        // The find cannot miss, because every input clip's range was defined above.
        const std::vector<double>& named = out.find(kOfxImageClipPropFrameRange_ + c->name)->doubles;
        // A range is a start/end pair: reply-default gives {time, time}, and any other status,
        // failures included, yields whatever the plug-in wrote, which is empty if it wrote
        // nothing.
        ranges[c->name] = s == kOfxStatReplyDefault ? std::vector<double>{time, time} : named;
    }
    return s;
}

// Fills out with the host's defaults for every clip (RGBA at the current depth, aspect 1) and for
// the effect, then lets the plug-in change them. out holds the result whatever the status.
OfxStatus Instance::clip_preferences(Property_Set& out)
{
    for (const auto& c : effect_->clips) {
        out.define_string(kOfxImageClipPropComponents_ + c->name, {kOfxImageComponentRGBA});
        out.define_string(kOfxImageClipPropDepth_ + c->name, {depth_string(effect_->depth)});
        out.define_double(kOfxImageClipPropPAR_ + c->name, {1.0});
    }
    out.define_double(kOfxImageEffectPropFrameRate, {25.0});
    out.define_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    out.define_string(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    out.define_int(kOfxImageClipPropContinuousSamples, {0});
    out.define_int(kOfxImageEffectFrameVarying, {0});
    return plugin_.call(kOfxImageEffectActionGetClipPreferences, effect_.get(), nullptr, &out);
}

// Sets the effect's depth and render scale, and rebuilds every clip's prepared image from its
// source. Properties are refreshed for every clip, and the output clip's pixel aspect follows
// output_pixel_aspect().
void Instance::prepare(Pixel_Depth depth, OfxPointD scale)
{
    Effect& e = *effect_;
    e.depth = depth;
    e.render_scale = scale;
    for (const auto& c : e.clips) {
        c->prepared.reset();
        // With no source, or a source without pixels, prepared stays empty.
        if (c->source && c->source->has_pixels()) {
            // One copy at the action's depth; at full scale no second one (rescale would copy it again).
            std::shared_ptr<Image_Buffer> converted = convert(*c->source, e.host.input_depth(*c, depth));
            // Only an exact 1 on both axes skips rescaling; a scale of (1, 0.5) still rescales.
            const bool full = scale.x == 1.0 && scale.y == 1.0;
            c->prepared = e.host.laid_out(full ? converted : rescale(*converted, scale.x, scale.y));
        }
        update_clip_instance(*c, depth);
        if (c->is_output()) c->props.set_double(kOfxImagePropPixelAspectRatio, output_pixel_aspect());
    }
}

// Uses the Source image's aspect when it is positive, and otherwise the project's pixel aspect
// ratio, which is defined read-only as 1.
double Instance::output_pixel_aspect() const
{
    const Clip_Object* source = effect_->clip("Source");
    if (source && source->source && source->source->pixel_aspect > 0) return source->source->pixel_aspect;
    return effect_->props.get_double(kOfxImageEffectPropProjectPixelAspectRatio);
}

// Undoes prepare() so images are held only during an action. It drops the output and every
// prepared input and resets the scale to 1, but the depth stays as prepare() left it.
void Instance::unprepare()
{
    Effect& e = *effect_;
    e.output.reset();
    e.render_scale = {1, 1};
    for (const auto& c : e.clips)
        c->prepared.reset();
}

// Prepares inputs at the request's depth and scale, takes the window as given or derives it from
// the region of definition, allocates an output of the window plus a margin, then calls render.
// Every early return calls unprepare().
OfxStatus Instance::render(const Render_Request& request, std::shared_ptr<Image_Buffer>& output)
{
    output.reset();
    // Written as !(x > 0), so a NaN scale is rejected as well.
    if (!(request.render_scale.x > 0) || !(request.render_scale.y > 0)) return kOfxStatErrValue;
    prepare(request.depth, request.render_scale);
    OfxRectI window{0, 0, 0, 0};
    if (request.window) {
        window = *request.window;
    } else {
        OfxRectD rod{0, 0, 0, 0};
        const OfxStatus s = region_of_definition(request.time, request.render_scale, rod);
        if (!succeeded(s)) {
            unprepare();
            return s;
        }
        const double limit = render_coordinate_limit; // an infinite or absurd region is not rendered
        auto clamped = [&](double p) {
            // A non-finite bound becomes 0, and any other bound is clamped to ±1048576 before the
            // cast, so the int conversion cannot overflow: 5e9 becomes 1048576.
            return static_cast<int>(std::fmax(-limit, std::fmin(limit, std::isfinite(p) ? p : 0.0)));
        };
        // The plain rounding option makes the tolerance 0. Otherwise, a bound within 1e-6 of a
        // whole pixel is taken as that pixel.
        const double tolerance = plugin_.host().options().plain_pixel_rounding ? 0.0 : pixel_tolerance;
        const OfxRectD p = covering_pixels(rod, request.render_scale, output_pixel_aspect(), tolerance);
        window = {clamped(p.x1), clamped(p.y1), clamped(p.x2), clamped(p.y2)};
    }
    // An inverted window is a value error, but an empty one where x1 == x2 still renders.
    if (window.x2 < window.x1 || window.y2 < window.y1) {
        unprepare();
        return kOfxStatErrValue;
    }
    const Host_Options& options = plugin_.host().options();
    // A negative margin counts as 0. The image grows by the margin on every side, while the window
    // sent to the plug-in stays the same.
    const int margin = std::max(options.output_margin, 0);
    const OfxRectI image_bounds{window.x1 - margin, window.y1 - margin, window.x2 + margin,
                                window.y2 + margin};
    // An output the host cannot hold (an absurd region, or beyond the memory it has to give) is not
    // rendered: the render fails as a host's would, short of memory.
    const double output_bytes = (double(image_bounds.x2) - image_bounds.x1) *
                                (double(image_bounds.y2) - image_bounds.y1) * 4.0 *
                                channel_bytes(request.depth);
    // The size is computed in double, so large bounds cannot overflow int: 1000x1000 gives
    // 4,000,000 times the channel bytes. A negative limit means no limit.
    if (options.memory_limit_bytes >= 0 && output_bytes > double(options.memory_limit_bytes)) {
        unprepare();
        return kOfxStatErrMemory;
    }
    // Any exception from allocation becomes a memory error instead of escaping, and the prepared
    // inputs are released first.
    try {
        effect_->output = Image_Buffer::make(request.depth, image_bounds, request.row_padding,
                                             options.negative_row_bytes, request.guard_bytes);
    } catch (const std::exception&) {
        unprepare();
        return kOfxStatErrMemory;
    }
    // The optional fill byte overwrites all the storage, guard bytes and row padding included, so
    // pixels the plug-in leaves unwritten keep the fill.
    if (options.fill_byte)
        std::fill(effect_->output->storage.begin(), effect_->output->storage.end(), *options.fill_byte);
    effect_->output->pixel_aspect = output_pixel_aspect();
    const Clip_Object* source = effect_->clip("Source");
    // Premultiplication follows the Source image when one is connected; otherwise make()'s default
    // stays.
    if (source && source->source) effect_->output->premultiplication = source->source->premultiplication;
    Property_Set in;
    in.define_double(kOfxPropTime, {request.time});
    in.define_string(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.define_int(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.define_double(kOfxImageEffectPropRenderScale, {request.render_scale.x, request.render_scale.y});
    in.define_int(kOfxImageEffectPropSequentialRenderStatus, {0});
    in.define_int(kOfxImageEffectPropInteractiveRenderStatus, {0});
    in.define_int(kOfxImageEffectPropRenderQualityDraft, {0});
    const OfxStatus s = plugin_.call(kOfxImageEffectActionRender, effect_.get(), &in, nullptr);
    // The output is taken before unprepare() drops the effect's reference, so the caller keeps it.
    // After a failed render it is kept only when keep_failed_output asks for it.
    output = effect_->output;
    unprepare();
    if (s != kOfxStatOK && !request.keep_failed_output) output.reset();
    return s;
}

} // namespace kv::host
