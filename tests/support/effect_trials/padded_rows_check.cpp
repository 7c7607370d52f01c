/*
 * Renders an instance once from unpadded rows as a reference, then under each odd row padding,
 * bottom-up and top-down, and requires every pixel's bytes to match and nothing around the output
 * to change. The padding options live on the shared host, so they are saved on entry and put back
 * after the last layout.
 */
#include "support/effect_trials/padded_rows_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ofx_api.h"
#include "support/effect_trials/effect_in_host.h"
#include "support/effect_trials/effect_trial.h"

namespace kv::test {
namespace {

using host::Image_Buffer;

// Pixels whose bytes differ between two images of the same bounds (padding not compared).
long differing_pixels(const Image_Buffer& a, const Image_Buffer& b)
{
    long count = 0;
    for (int y = a.bounds.y1; y < a.bounds.y2; ++y)
        for (int x = a.bounds.x1; x < a.bounds.x2; ++x)
            count += std::memcmp(a.pixel(x, y), b.pixel(x, y), size_t(a.pixel_bytes())) != 0;
    return count;
}

} // namespace

std::shared_ptr<Image_Buffer> textured_image(OfxRectI bounds, int seed)
{
    return make_image(host::Pixel_Depth::f32, bounds, [seed](int x, int y, int c) {
        // Colour channels take one of 17 levels in [0.05, 0.95]; a step in x adds 7 mod 17, so
        // horizontal neighbours always differ.
        if (c == 3) return (x + y + seed) % 5 == 0 ? 0.5f : 1.0f;
        return 0.05f + 0.9f * static_cast<float>((x * 7 + y * 3 + c * 5 + seed) % 17) / 16.0f;
    });
}

void expect_same_frame_from_padded_rows(host::Host& host, host::Instance& instance, host::Pixel_Depth depth)
{
    host::Host_Options& options = host.options();
    const host::Host_Options saved = options;
    // A known fill byte around the output rows lets output_problems spot any byte the effect wrote
    // outside its pixels.
    constexpr unsigned char fill = 0xA5;
    options.fill_byte = fill;
    options.input_row_padding = 0;
    options.negative_row_bytes = false;
    host::Render_Request request;
    request.depth = depth;
    std::shared_ptr<Image_Buffer> reference;
    ASSERT_EQ(instance.render(request, reference), kOfxStatOK);
    ASSERT_TRUE(reference);
    for (const bool top_down : {false, true})
        for (const int padding : odd_row_paddings) {
            SCOPED_TRACE("rows padded by " + std::to_string(padding) + " bytes" +
                         (top_down ? ", top-down" : ""));
            options.input_row_padding = padding;
            options.negative_row_bytes = top_down;
            // The bytes before the rows misalign the output's first pixel as well.
            request.row_padding = padding;
            request.guard_bytes = padding;
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance.render(request, output), kOfxStatOK);
            ASSERT_TRUE(output);
            // The x1 and y2 edges together with width and height fix the whole bounds.
            ASSERT_EQ(output->bounds.x1, reference->bounds.x1);
            ASSERT_EQ(output->bounds.y2, reference->bounds.y2);
            ASSERT_EQ(output->width(), reference->width());
            ASSERT_EQ(output->height(), reference->height());
            EXPECT_EQ(differing_pixels(*output, *reference), 0);
            for (const std::string& problem : output_problems(*output, 0, fill, false))
                ADD_FAILURE() << problem;
        }
    options = saved;
}

} // namespace kv::test
