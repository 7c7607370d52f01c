#include "plugins/zonaris/depth_sampling.h"

namespace kv {

// The three depth-view pixel types; the header keeps the bodies so that per-pixel callers inline them.
template double sample_depth<Pixel_Rgba_F32>(std::int64_t, std::int64_t, std::int32_t, bool, float, double,
                                             double, Layer<Pixel_Rgba_F32>, Depth_Buffer_Layer);
template double sample_depth<Pixel_Rgba_U16>(std::int64_t, std::int64_t, std::int32_t, bool, float, double,
                                             double, Layer<Pixel_Rgba_U16>, Depth_Buffer_Layer);
template double sample_depth<Pixel_Rgba_U8>(std::int64_t, std::int64_t, std::int32_t, bool, float, double,
                                            double, Layer<Pixel_Rgba_U8>, Depth_Buffer_Layer);

} // namespace kv
