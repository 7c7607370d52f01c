#pragma once
// Frames of the Nebulite plug-in rendered through the in-process host, and host images seen the way
// the plug-in sees them (rows from the top), for tests that compare a render with a frame made
// another way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "nebulite_host.h"
#include "ofx_api.h"
#include "util/kernel/refraction_reference.h"

namespace kv::test {

// One render of the whole output at `scale`; null (with a test failure) when it does not succeed.
inline std::shared_ptr<host::Image_Buffer> render_frame(host::Instance& instance, host::Pixel_Depth depth,
                                                        OfxPointD scale = {1, 1})
{
    host::Render_Request request;
    request.depth = depth;
    request.render_scale = scale;
    std::shared_ptr<host::Image_Buffer> output;
    EXPECT_EQ(instance.render(request, output), kOfxStatOK);
    return output;
}

// `image` as the refraction reference takes it: rows from the top, the origin measured downwards from
// a common top line (only differences between images matter), channel values with white 1.
inline Image_d top_down_image(const host::Image_Buffer& image, OfxPointD scale)
{
    Image_d d;
    d.width = image.width();
    d.height = image.height();
    d.x = image.bounds.x1;
    d.y = -static_cast<int64_t>(image.bounds.y2);
    d.scale_x = scale.x;
    d.scale_y = scale.y;
    d.premultiplied = image.premultiplication != kOfxImageUnPreMultiplied;
    for (int j = 0; j < image.height(); ++j)
        for (int i = 0; i < image.width(); ++i) {
            const int x = image.bounds.x1 + i;
            const int y = image.bounds.y2 - 1 - j;
            d.px.push_back({image.get(x, y, 0), image.get(x, y, 1), image.get(x, y, 2), image.get(x, y, 3)});
        }
    return d;
}

// Largest channel difference of two images over the rectangle `area` (host coordinates).
inline double max_difference(const host::Image_Buffer& a, const host::Image_Buffer& b, OfxRectI area)
{
    double worst = 0.0;
    for (int y = area.y1; y < area.y2; ++y)
        for (int x = area.x1; x < area.x2; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, double(std::abs(a.get(x, y, c) - b.get(x, y, c))));
    return worst;
}

} // namespace kv::test
