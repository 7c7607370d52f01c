// The blur extent is the reach of the irises as the lens table draws them: every span of every level
// lies within its level's reach and so within the extent, and for round shapes the reach is no
// wider than what is drawn. Checked on the tables themselves, over shapes, render scales, pixel
// aspects and iris images (square or not, with their own pixel aspect).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/zonaris/tiles/kernel_zonaris_cpu.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/assert.h"

namespace kv {
namespace {

using Zonaris = Kernel_Zonaris<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;

TEST(Zonaris_Level_Size, GrowsLinearlyOnBothSidesOfTheFocalLevel)
{
    EXPECT_EQ(zonaris_level_size(255, 255.0, 10.0), 1.0);
    EXPECT_EQ(zonaris_level_size(0, 255.0, 10.0), 11.0);
    EXPECT_EQ(zonaris_level_size(255, 0.0, 255.0), 256.0);
    EXPECT_DOUBLE_EQ(zonaris_level_size(100, 50.0, 51.0), 11.0);
    EXPECT_DOUBLE_EQ(zonaris_level_size(0, 50.0, 51.0), 11.0);
}

// How far a table's weight reaches from its centre: the largest |column| and |row| holding a value
// other than 0 (the running sum of a row's steps up to the column); infinite when a row does not come
// back to 0.
struct Drawn_Reach {
    double x = 0.0;
    double y = 0.0;
};

template <class Visit>
void for_each_run(const LensInformation& lens, Visit visit)
{
    for (std::int32_t dy = lens.first_row; dy <= lens.last_row; ++dy) {
        const std::int32_t row = dy + lens.row_offset;
        double v = 0.0;
        for (std::uint32_t s = lens.first_span[row]; lens.spans[s].x != lens_span_terminator; ++s) {
            v += double(lens.spans[s].step);
            visit(dy, lens.spans[s].x, lens.spans[s + 1].x, v);
        }
    }
}

Drawn_Reach drawn_reach(const LensInformation& lens)
{
    Drawn_Reach reach;
    for_each_run(lens, [&](std::int32_t dy, std::int32_t x, std::int32_t next, double v) {
        if (v == 0.0) return;
        if (next == lens_span_terminator) {
            reach = {INFINITY, INFINITY};
            return;
        }
        // Columns x .. next - 1 hold v.
        reach.x = std::max({reach.x, std::fabs(double(x)), std::fabs(double(next - 1))});
        reach.y = std::max(reach.y, std::fabs(double(dy)));
    });
    return reach;
}

struct Reach_Case {
    double radius = 20.0;
    double focal = 128.0;
    int facets = 6;
    double rounded = 0.3;
    double angle = 0.2;
    double aspect = 0.0;
    double thickness = 0.3;
    double brightness = 0.0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float pixel_aspect = 1.0f;
    std::int64_t iris_width = 0; // an iris image of this size (0: the polygon)
    std::int64_t iris_height = 0;
    float iris_pixel_aspect = 1.0f;
    double slack = -1.0; // when not below 0: how much wider than drawn the reach may be

    std::string name() const
    {
        std::ostringstream s;
        s << "radius " << radius << " focal " << focal << " scale " << scale_x << " x " << scale_y
          << " pixel aspect " << pixel_aspect;
        if (iris_width > 0) {
            s << ", iris image " << iris_width << " x " << iris_height << " pixel aspect "
              << iris_pixel_aspect;
        } else {
            s << ", facets " << facets << " rounded " << rounded << " angle " << angle << " aspect " << aspect
              << " ring " << thickness << " / " << brightness;
        }
        return s.str();
    }
};

// Round shapes, shapes stretched by the aspect, the render scale or the pixel aspect down to the
// table's floor of 0.05, and iris images square or not, at several render scales and pixel aspects.
std::vector<Reach_Case> reach_cases()
{
    std::vector<Reach_Case> cases = {
        // The flat irises the extent once missed: scale 1 x 0.1 and pixel aspect 0.2.
        {.radius = 100, .aspect = 0.75, .scale_y = 0.1f},
        {.radius = 100, .aspect = 0.75, .pixel_aspect = 0.2f},
        {.radius = 100, .aspect = 0.0, .pixel_aspect = 0.2f},
        {.radius = 100, .aspect = -0.75, .scale_x = 0.1f},
        {.radius = 100, .aspect = 0.75, .scale_x = 0.5f, .scale_y = 0.5f, .pixel_aspect = 2.0f},
        // Round shapes: the reach is what is drawn, give or take the last half-covered pixel.
        {.radius = 20, .facets = 999, .rounded = 1.0, .slack = 1},
        {.radius = 60, .focal = 0, .facets = 64, .rounded = 1.0, .aspect = 0.5, .slack = 1},
        {.radius = 35, .facets = 999, .rounded = 1.0, .aspect = -0.4, .pixel_aspect = 0.9f, .slack = 1},
        {.radius = 7, .facets = 999, .rounded = 1.0, .scale_x = 0.25f, .scale_y = 0.25f, .slack = 1},
        // Polygons: corners, rings shaded either way, few and many facets.
        {.radius = 50, .facets = 3, .rounded = 0.0, .angle = 0.0},
        {.radius = 50, .facets = 5, .rounded = 0.0, .angle = 1.1, .brightness = 0.8},
        {.radius = 50, .facets = 8, .rounded = 0.7, .thickness = 1.0, .brightness = -0.6},
        {.radius = 50, .facets = 2, .rounded = 0.5},
        {.radius = 0, .focal = 0},
        {.radius = 3, .focal = 255, .aspect = 0.75, .scale_x = 0.3f, .scale_y = 0.3f},
        // Shapes outside the parameters' ranges reach to the table's bounds.
        {.radius = 30, .facets = 1, .rounded = 0.2},
        {.radius = 30, .facets = 6, .rounded = -0.5},
        {.radius = 30, .facets = 6, .thickness = -0.5, .brightness = -0.5},
        // Iris images: the fitted image, its own proportions and pixel aspect.
        {.radius = 20, .iris_width = 21, .iris_height = 21, .slack = 4},
        {.radius = 40, .iris_width = 30, .iris_height = 12, .slack = 4},
        {.radius = 40, .iris_width = 12, .iris_height = 30, .slack = 4},
        {.radius = 40, .pixel_aspect = 0.2f, .iris_width = 21, .iris_height = 21, .slack = 4},
        {.radius = 40, .pixel_aspect = 2.0f, .iris_width = 21, .iris_height = 21, .slack = 4},
        {.radius = 40, .iris_width = 21, .iris_height = 21, .iris_pixel_aspect = 2.0f, .slack = 4},
        {.radius = 40, .iris_width = 21, .iris_height = 21, .iris_pixel_aspect = 0.5f, .slack = 4},
        {.radius = 60, .scale_x = 1.0f, .scale_y = 0.1f, .iris_width = 40, .iris_height = 9, .slack = 4},
        {.radius = 5, .iris_width = 1, .iris_height = 1},
        {.radius = 30, .iris_width = 200, .iris_height = 3, .iris_pixel_aspect = 0.3f},
    };
    // And a spread of everything at once.
    std::uint32_t seed = 33;
    const auto pick = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const float scales[] = {1.0f, 0.5f, 0.1f, 0.37f};
    const float aspects[] = {1.0f, 0.2f, 0.9f, 2.0f, 1.33f};
    for (int i = 0; i < 24; ++i) {
        Reach_Case c;
        c.radius = 5.0 + pick(60);
        c.focal = pick(256);
        c.facets = 3 + int(pick(9));
        c.rounded = pick(5) * 0.25;
        c.angle = pick(628) / 100.0;
        c.aspect = (int(pick(7)) - 3) * 0.25;
        c.brightness = (int(pick(3)) - 1) * 0.5;
        c.scale_x = scales[pick(4)];
        c.scale_y = scales[pick(4)];
        c.pixel_aspect = aspects[pick(5)];
        if (pick(3) == 0) {
            c.iris_width = 1 + pick(40);
            c.iris_height = 1 + pick(40);
            c.iris_pixel_aspect = aspects[pick(5)];
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(Blur_Extent, EveryDrawnSpanLiesWithinItsLevelsReach)
{
    test::Test_Render_Context rc(2);
    for (const Reach_Case& c : reach_cases()) {
        SCOPED_TRACE(c.name());
        const test::Image_Options options{
            .scale_x = c.scale_x, .scale_y = c.scale_y, .pixel_aspect = c.pixel_aspect};
        test::Test_Image<Pixel_Rgba_F32> source(8, 8, options);
        test::Test_Image<Pixel_Rgba_F32> iris(std::max<std::int64_t>(c.iris_width, 1),
                                              std::max<std::int64_t>(c.iris_height, 1),
                                              {.pixel_aspect = c.iris_pixel_aspect});
        // A disc filling the image, with a soft rim.
        test::for_each_pixel(iris.layer(), [&](Pixel_Rgba_F32& p, std::int64_t x, std::int64_t y) {
            const double u = (double(x) + 0.5) / double(c.iris_width) - 0.5;
            const double v = (double(y) + 0.5) / double(c.iris_height) - 0.5;
            const float g = float(std::clamp((0.5 - std::hypot(u, v)) * 8.0, 0.0, 1.0));
            p = {{g, g, g, 1.0f}};
        });
        Zonaris k;
        k.in.source = source.layer();
        if (c.iris_width > 0) k.in.iris = iris.layer();
        k.in.radius = c.radius;
        k.in.focal_distance = c.focal;
        k.in.shape = {c.facets, c.angle, c.rounded, c.thickness, c.brightness, c.aspect};
        k.prepare_lens_table(rc);

        const Zonaris_Iris_Settings settings = zonaris_iris_settings(k.in);
        double widest_x = 0.0, widest_y = 0.0;
        for (int m = 0; m < zonaris_levels; ++m) {
            const Drawn_Reach drawn = drawn_reach(k.lens_table[m]);
            const Zonaris_Level_Iris level = zonaris_level_iris(settings, m);
            ASSERT_LE(drawn.x, level.reach_x) << "level " << m;
            ASSERT_LE(drawn.y, level.reach_y) << "level " << m;
            if (c.slack >= 0.0) {
                EXPECT_LE(level.reach_x, drawn.x + c.slack) << "level " << m;
                EXPECT_LE(level.reach_y, drawn.y + c.slack) << "level " << m;
            }
            widest_x = std::max(widest_x, level.reach_x);
            widest_y = std::max(widest_y, level.reach_y);
        }
        std::int32_t extent_x = -1, extent_y = -1;
        blur_extent(k.in, extent_x, extent_y);
        EXPECT_EQ(extent_x, widest_x);
        EXPECT_EQ(extent_y, widest_y);
    }
}

TEST(Blur_Extent, SpotValues)
{
    // Radius 100, focal distance 128: the largest level size is 128 x 100 / 255 + 1 = 51.196.
    struct Case {
        double aspect;
        float scale_y, pixel_aspect;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {0.0, 1.0f, 1.0f, 51, 51},   // a circle of radius 51.196
        {0.75, 0.1f, 1.0f, 89, 4},   // 1.75 x 51.196 = 89.6 wide, drawn 0.05 x 89.6 = 4.48 high
        {0.75, 1.0f, 0.2f, 447, 22}, // 5 x 89.6 = 448 wide, drawn 0.05 x 448 = 22.4 high
        {0.0, 1.0f, 0.2f, 255, 51},  // 255.98 wide, 51.196 high (above the floor)
        {-0.75, 1.0f, 1.0f, 12, 89}, // the aspect swaps the axes
    };
    for (const Case& c : cases) {
        Zonaris::Parameters_In p;
        p.radius = 100.0;
        p.focal_distance = 128.0;
        p.shape = {6, 0.0, 1.0, 0.0, 0.0, c.aspect};
        p.source.scale_y = c.scale_y;
        p.source.pixel_aspect = c.pixel_aspect;
        std::int32_t x = -1, y = -1;
        blur_extent(p, x, y);
        EXPECT_EQ(x, c.x) << c.aspect << " " << c.scale_y << " " << c.pixel_aspect;
        EXPECT_EQ(y, c.y) << c.aspect << " " << c.scale_y << " " << c.pixel_aspect;
    }
    // A size that is not a number reaches nowhere; a huge one is capped.
    Zonaris::Parameters_In p;
    p.shape.facets = 6;
    p.radius = std::nan("");
    std::int32_t x = -1, y = -1;
    blur_extent(p, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    p.radius = 1e300;
    blur_extent(p, x, y);
    EXPECT_EQ(x, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(y, std::numeric_limits<std::int32_t>::max());
}

TEST(Blur_Extent, ScalesAndPixelAspectsMustBePositiveAndFinite)
{
    test::Test_Image<Pixel_Rgba_F32> iris(4, 4);
    for (const float bad : {0.0f, -0.5f, std::nanf(""), INFINITY}) {
        for (int which = 0; which < 4; ++which) {
            Zonaris::Parameters_In p;
            p.shape.facets = 6;
            p.radius = 10.0;
            if (which == 0) p.source.scale_x = bad;
            if (which == 1) p.source.scale_y = bad;
            if (which == 2) p.source.pixel_aspect = bad;
            if (which == 3) {
                p.iris = iris.layer();
                p.iris.pixel_aspect = bad;
            }
            std::int32_t x = 0, y = 0;
            EXPECT_THROW(blur_extent(p, x, y), Exception_Assert) << which << " " << bad;
        }
    }
}

} // namespace
} // namespace kv
