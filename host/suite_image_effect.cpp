// The image-effect suite: effect and clip handles, images, abort and image memory.
#include <cmath>

#include "clip_properties.h"
#include "host.h"
#include "suite_entry.h"
#include "suites.h"

namespace kv::host {
namespace {

// Every entry that answers with a status turns a null lookup into kOfxStatErrBadHandle;
// abort_query answers 0 instead.
Effect* effect_from(OfxImageEffectHandle h)
{
    return Tracked::lookup<Effect>(h, Handle_Kind::effect);
}
Clip_Object* clip_from(OfxImageClipHandle h)
{
    return Tracked::lookup<Clip_Object>(h, Handle_Kind::clip);
}
Memory_Block* memory_from(OfxImageMemoryHandle h)
{
    return Tracked::lookup<Memory_Block>(h, Handle_Kind::image_memory);
}

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props)
{
    Effect* e = effect_from(h);
    if (!e) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = e->props.handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* params)
{
    Effect* e = effect_from(h);
    if (!e) return kOfxStatErrBadHandle;
    if (!params) return kOfxStatErrValue;
    *params = handle_of<OfxParamSetHandle>(&e->params);
    return kOfxStatOK;
}

// Clips can be defined only on a context descriptor, and each name only once. The props handle is
// taken before the move into clips, and moving the unique_ptr leaves the object, and so its
// property set, where it is, so the handle stays good.
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props)
{
    Effect* e = effect_from(h);
    if (!e) return kOfxStatErrBadHandle;
    if (!name) return kOfxStatErrValue;
    if (e->kind != Effect_Kind::context_descriptor) return kOfxStatErrUnsupported;
    if (e->clip(name)) return kOfxStatErrExists;
    auto clip = std::make_unique<Clip_Object>(*e, name);
    init_clip_descriptor(*clip);
    if (props) *props = clip->props.handle();
    e->clips.push_back(std::move(clip));
    return kOfxStatOK;
}

// Clip handles are given out only on instances. A null or unknown name is a bad handle rather than
// a bad value, and either out pointer may be null to skip it.
OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props)
{
    Effect* e = effect_from(h);
    if (!e) return kOfxStatErrBadHandle;
    if (e->kind != Effect_Kind::instance) return kOfxStatErrUnsupported;
    Clip_Object* c = name ? e->clip(name) : nullptr;
    if (!c) return kOfxStatErrBadHandle;
    if (clip) *clip = handle_of<OfxImageClipHandle>(c);
    if (props) *props = c->props.handle();
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props)
{
    Clip_Object* c = clip_from(h);
    if (!c) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = c->props.handle();
    return kOfxStatOK;
}

// The time and region are not used, so the whole buffer is handed out. An input's pixels are
// converted to the depth the host picks and laid out on the first fetch, then cached in prepared
// for later fetches. The image object goes to the host, which gives back its property set as the
// image handle.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime, const OfxRectD*, OfxPropertySetHandle* out)
{
    Clip_Object* c = clip_from(h);
    if (!c) return kOfxStatErrBadHandle;
    if (!out) return kOfxStatErrValue;
    Effect& e = c->effect;
    std::shared_ptr<Image_Buffer> buffer;
    bool private_copy = false;
    if (c->is_output()) {
        buffer = e.output;
    } else if (c->source && c->source->has_pixels()) {
        // An image whose pixels are not read yet is no image to hand out: the fetch fails below.
        if (!c->prepared) c->prepared = e.host.laid_out(convert(*c->source, e.host.input_depth(*c, e.depth)));
        buffer = c->prepared;
        // The padding passed is each row's bytes beyond its pixels: 4100-byte rows of 256 pixels
        // of 16 bytes give 4100 - 4096 = 4.
        if (e.host.options().private_input_copies) {
            // Laid out as the shared one: the same row order and padding.
            buffer = stored(*buffer, buffer->top_down,
                            buffer->row_bytes - buffer->width() * buffer->pixel_bytes());
            private_copy = true;
        }
    }
    // Nothing connected, no pixels yet, or no output outside a render.
    if (!buffer) return kOfxStatFailed;
    auto image = std::make_unique<Fetched_Image>();
    image->effect = &e;
    image->buffer = buffer;
    image->private_copy = private_copy;
    init_image_properties(*image, *buffer, e.render_scale);
    *out = e.host.add_image(std::move(image))->handle();
    return kOfxStatOK;
}

// A property set handle carries no effect, so the image is released through the current host; an
// image that host does not hold is a bad handle.
OfxStatus clipReleaseImage(OfxPropertySetHandle h)
{
    Host* host = Host::current();
    if (!host) return kOfxStatErrBadHandle;
    return host->release_image(Property_Set::from(h)) ? kOfxStatOK : kOfxStatErrBadHandle;
}

// The output clip reports the Source clip's bounds. X is scaled by the pixel aspect and y is not,
// with a non-positive aspect counting as 1: x bounds 0..1920 with aspect 0.9 give 0..1728. An
// output with no source gets the project extent from the origin, and an unconnected input gets an
// empty rectangle.
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* rod)
{
    Clip_Object* c = clip_from(h);
    if (!c) return kOfxStatErrBadHandle;
    if (!rod) return kOfxStatErrValue;
    const Clip_Object* from = c;
    if (c->is_output()) from = c->effect.clip("Source");
    if (from && from->source) {
        const OfxRectI b = from->source->bounds;
        const double par = from->source->pixel_aspect > 0 ? from->source->pixel_aspect : 1.0;
        *rod = {b.x1 * par, double(b.y1), b.x2 * par, double(b.y2)};
    } else if (c->is_output()) {
        const Property_Set& p = c->effect.props;
        *rod = {0, 0, p.get_double(kOfxImageEffectPropProjectExtent, 0),
                p.get_double(kOfxImageEffectPropProjectExtent, 1)};
    } else {
        *rod = {0, 0, 0, 0};
    }
    return kOfxStatOK;
}

// A handle that is not an effect answers no abort.
int abort_query(OfxImageEffectHandle h)
{
    Effect* e = effect_from(h);
    return e && e->host.query_abort() ? 1 : 0;
}

// A null effect handle is allowed: the block then comes from the current host with no effect, and
// imageMemoryFree finds that same host the same way. The out handle is written only on success.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle h, size_t bytes, OfxImageMemoryHandle* out)
{
    if (!out) return kOfxStatErrValue;
    Effect* e = nullptr;
    if (h) {
        e = effect_from(h);
        if (!e) return kOfxStatErrBadHandle;
    }
    Host* host = e ? &e->host : Host::current();
    if (!host) return kOfxStatErrBadHandle;
    Memory_Block* block = nullptr;
    const OfxStatus s = host->allocate_memory(e, bytes, &block);
    if (s == kOfxStatOK) *out = handle_of<OfxImageMemoryHandle>(block);
    return s;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle h)
{
    Memory_Block* block = memory_from(h);
    Host* host = block ? (block->effect ? &block->effect->host : Host::current()) : nullptr;
    return host && host->free_memory(block) ? kOfxStatOK : kOfxStatErrBadHandle;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** data)
{
    Memory_Block* block = memory_from(h);
    if (!block) return kOfxStatErrBadHandle;
    if (!data) return kOfxStatErrValue;
    // Locks are only counted; the pointer is the block's storage whatever the count.
    ++block->locks;
    *data = block->storage.get();
    return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h)
{
    Memory_Block* block = memory_from(h);
    if (!block) return kOfxStatErrBadHandle;
    // Extra unlocks stop at zero and still succeed.
    if (block->locks > 0) --block->locks;
    return kOfxStatOK;
}

// An abort query that fails asks for no abort: the user did not ask for one.
const OfxImageEffectSuiteV1 suite = {catching<getPropertySet>,     catching<getParamSet>,
                                     catching<clipDefine>,         catching<clipGetHandle>,
                                     catching<clipGetPropertySet>, catching<clipGetImage>,
                                     catching<clipReleaseImage>,   catching<clipGetRegionOfDefinition>,
                                     catching<abort_query, 0>,     catching<imageMemoryAlloc>,
                                     catching<imageMemoryFree>,    catching<imageMemoryLock>,
                                     catching<imageMemoryUnlock>};

} // namespace

// The table has static storage, so this pointer stays valid for the life of the process.
const OfxImageEffectSuiteV1* image_effect_suite()
{
    return &suite;
}

} // namespace kv::host
