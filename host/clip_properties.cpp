/*
 * Fills the OFX property sets of clips and of the images fetched through them. A clip's descriptor
 * properties come first. init_clip_instance then freezes them and adds the instance properties in
 * their unconnected state, and update_clip_instance rewrites those from the clip's source and the
 * given processing depth. init_image_properties describes one buffer handed out and tags it with a
 * process-wide serial number.
 */
#include "clip_properties.h"

#include <atomic>
#include <string>

#include "host.h"
#include "ofx_api.h"

namespace kv::host {

void init_clip_descriptor(Clip_Object& clip)
{
    Property_Set& p = clip.props;
    p.define_string(kOfxPropType, {kOfxTypeClip}, 1, true);
    p.define_string(kOfxPropName, {clip.name}, 1, true);
    p.define_string(kOfxPropLabel, {clip.name});
    p.define_string(kOfxPropShortLabel, {clip.name});
    p.define_string(kOfxPropLongLabel, {clip.name});
    p.define_string(kOfxImageEffectPropSupportedComponents, {}, 0);
    p.define_int(kOfxImageEffectPropTemporalClipAccess, {0});
    p.define_int(kOfxImageClipPropOptional, {0});
    p.define_int(kOfxImageClipPropIsMask, {0});
    p.define_int(kOfxImageEffectPropSupportsTiles, {1});
    p.define_string(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
}

void init_clip_instance(Clip_Object& clip)
{
    Property_Set& p = clip.props;
    // Every property inherited from the descriptor is marked read-only before the instance
    // properties are added, so only the latter keep the flags their own define calls give them.
    for (const auto& [name, property] : p.all())
        p.find(name)->read_only = true;
    p.define_int(kOfxImageClipPropConnected, {0}, 1, true);
    p.define_string(kOfxImageEffectPropPixelDepth, {kOfxBitDepthNone}, 1, true);
    p.define_string(kOfxImageEffectPropComponents, {kOfxImageComponentNone}, 1, true);
    p.define_string(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthNone}, 1, true);
    p.define_string(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentNone}, 1, true);
    p.define_string(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied}, 1, true);
    p.define_double(kOfxImagePropPixelAspectRatio, {1.0}, 1, true);
    p.define_double(kOfxImageEffectPropFrameRate, {25.0}, 1, true);
    p.define_double(kOfxImageEffectPropUnmappedFrameRate, {25.0}, 1, true);
    p.define_double(kOfxImageEffectPropFrameRange, {0.0, 0.0}, 2, true);
    p.define_double(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0}, 2, true);
    p.define_string(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone}, 1, true);
    p.define_int(kOfxImageClipPropContinuousSamples, {0}, 1, true);
}

void update_clip_instance(Clip_Object& clip, Pixel_Depth depth)
{
    // The host may swap in the source's own depth (see Host::input_depth). An output clip counts
    // as connected without a source. A connected clip always reports RGBA, and an unconnected one
    // reports no depth and no components.
    depth = clip.effect.host.input_depth(clip, depth);
    Property_Set& p = clip.props;
    const bool connected = clip.source != nullptr || clip.is_output();
    p.set_int(kOfxImageClipPropConnected, connected ? 1 : 0);
    const char* d = connected ? depth_string(depth) : kOfxBitDepthNone;
    const char* c = connected ? kOfxImageComponentRGBA : kOfxImageComponentNone;
    p.set_string(kOfxImageEffectPropPixelDepth, d);
    p.set_string(kOfxImageEffectPropComponents, c);
    // The unmapped depth is the source's stored depth even when the clip is processed at another
    // depth; without a source it follows the mapped one.
    p.set_string(kOfxImageClipPropUnmappedPixelDepth, clip.source ? depth_string(clip.source->depth) : d);
    p.set_string(kOfxImageClipPropUnmappedComponents, c);
    // Without a source, premultiplication and pixel aspect keep the values they already held.
    if (clip.source) {
        p.set_string(kOfxImageEffectPropPreMultiplication, clip.source->premultiplication);
        p.set_double(kOfxImagePropPixelAspectRatio, clip.source->pixel_aspect);
    }
}

void init_image_properties(Fetched_Image& image, const Image_Buffer& buffer, OfxPointD render_scale)
{
    // Shared by every image in the process and atomic, so concurrent fetches draw different
    // numbers; it is incremented before use, so the first identifier ends in 1.
    static std::atomic<long> serial{0};
    Property_Set& p = image;
    const OfxRectI b = buffer.bounds;
    p.define_string(kOfxPropType, {kOfxTypeImage}, 1, true);
    p.define_pointer(kOfxImagePropData, const_cast<unsigned char*>(buffer.origin()), true);
    p.define_int(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2}, 4, true);
    p.define_int(kOfxImagePropRegionOfDefinition, {b.x1, b.y1, b.x2, b.y2}, 4, true);
    p.define_int(kOfxImagePropRowBytes, {buffer.signed_row_bytes()}, 1, true);
    p.define_string(kOfxImageEffectPropPixelDepth, {depth_string(buffer.depth)}, 1, true);
    p.define_string(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA}, 1, true);
    p.define_string(kOfxImageEffectPropPreMultiplication, {buffer.premultiplication}, 1, true);
    p.define_double(kOfxImagePropPixelAspectRatio, {buffer.pixel_aspect}, 1, true);
    p.define_double(kOfxImageEffectPropRenderScale, {render_scale.x, render_scale.y}, 2, true);
    p.define_string(kOfxImagePropField, {kOfxImageFieldNone}, 1, true);
    p.define_string(kOfxImagePropUniqueIdentifier, {"kv-host-image-" + std::to_string(++serial)}, 1, true);
}

} // namespace kv::host
