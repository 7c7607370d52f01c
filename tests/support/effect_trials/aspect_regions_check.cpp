#include "support/effect_trials/aspect_regions_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "effect_in_host.h"
#include "pixel_region.h"

namespace kv::test {

// Sources whose first or last column, times the aspect and divided again, is a hair off a whole pixel
// in binary (-31 at 1.0926, 720 at 1.4568, -21 at 0.9), or whose region ends inside a canonical unit.
const Aspect_Case aspect_cases[5] = {
    {1.0926, {-31, 0, 689, 9}}, {1.4568, {0, -2, 720, 7}}, {0.9, {-21, 3, 690, 12}},
    {2.0, {5, 0, 50, 7}},       {0.2, {0, 0, 173, 9}},
};

std::shared_ptr<host::Image_Buffer> aspect_source(const Aspect_Case& c)
{
    auto image = make_image(host::Pixel_Depth::f32, c.bounds, [](int x, int y, int ch) {
        if (ch == 3) return 1.0f;
        if (x % 17 == 3 && y % 5 == 2) return 1.0f;
        return 0.1f + 0.5f * float((x * 7 + y * 3 + ch * 5) % 13) / 13.0f;
    });
    image->pixel_aspect = c.pixel_aspect;
    return image;
}

Region_Pixels region_pixels(host::Instance& instance, const host::Image_Buffer& source, double scale)
{
    Region_Pixels r{};
    r.source = host::rescale(source, scale, scale)->bounds;
    host::Render_Request request;
    request.render_scale = {scale, scale};
    std::shared_ptr<host::Image_Buffer> output;
    EXPECT_EQ(instance.render(request, output), kOfxStatOK);
    if (!output) return r;
    r.output = output->bounds;
    // The region of interest for the output's own pixels, as a host asks for its render window.
    const double a = source.pixel_aspect;
    const OfxRectD window{r.output.x1 * a / scale, r.output.y1 / scale, r.output.x2 * a / scale,
                          r.output.y2 / scale};
    std::map<std::string, OfxRectD> rois;
    EXPECT_EQ(instance.regions_of_interest(0, {scale, scale}, window, rois), kOfxStatOK);
    const OfxRectD p = host::covering_pixels(rois["Source"], {scale, scale}, a);
    r.interest = {int(p.x1), int(p.y1), int(p.x2), int(p.y2)};
    return r;
}

OfxRectI widened(const OfxRectI& r, long long x, long long y)
{
    return {int(r.x1 - x), int(r.y1 - y), int(r.x2 + x), int(r.y2 + y)};
}

std::string text(const OfxRectI& r)
{
    return std::to_string(r.x1) + "," + std::to_string(r.y1) + " " + std::to_string(r.x2) + "," +
           std::to_string(r.y2);
}

} // namespace kv::test
