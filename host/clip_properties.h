#pragma once
// The properties of clip descriptors and clip instances, and of the images fetched from them.

#include "host_objects.h"

namespace kv::host {

void init_clip_descriptor(Clip_Object& clip);
// Adds the instance properties to a copy of a descriptor; the clip starts unconnected.
void init_clip_instance(Clip_Object& clip);
// Brings the instance properties in line with the connected image and the processing depth.
void update_clip_instance(Clip_Object& clip, Pixel_Depth depth);
// Fills the properties of an image handed out for `buffer`.
void init_image_properties(Fetched_Image& image, const Image_Buffer& buffer, OfxPointD render_scale);

} // namespace kv::host
