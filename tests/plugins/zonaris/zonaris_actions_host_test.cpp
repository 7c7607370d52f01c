// The focal-distance pick and "auto range" through the in-process host: at once on most hosts,
// deferred to the next render under a Fusion or DaVinci Resolve host name.

#include <gtest/gtest.h>

#include <string>

#include "ofx_api.h"
#include "zonaris_host.h"

namespace kv::test {
namespace {

using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 64, 32};

// A Depth image of grey 0.75 with one 4 x 4 patch of grey 0.5 around (20, 10) (host coordinates).
std::shared_ptr<host::Image_Buffer> depth_with_patch(Pixel_Depth depth = Pixel_Depth::f32)
{
    return make_image(depth, frame, [](int x, int y, int c) {
        if (c == 3) return 1.0f;
        return x >= 18 && x < 22 && y >= 8 && y < 12 ? 0.5f : 0.75f;
    });
}

double value(host::Instance& instance, const std::string& name)
{
    return instance.param(name).value.at(0);
}

// Direct picks: the pixel under the point (host coordinates, y up); without a Depth clip 0. Under Nuke's name
// and without any host name alike.
TEST(Zonaris_Pick_Host, picks_at_once)
{
    for (std::optional<std::string> name :
         {std::optional<std::string>("uk.co.thefoundry.nuke"), std::optional<std::string>()}) {
        host::Host_Options options;
        options.name = name;
        Zonaris_Host z(options);
        auto instance = z.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
        spend_processor_time(0.31); // the pick gate counts from the library's load

        set_value(*instance, "focal_point", {20.5, 10.5});
        ASSERT_TRUE(user_edit(*instance, "focal_point"));
        EXPECT_EQ(value(*instance, "focal_distance"), 0.0) << "no Depth clip";

        instance->connect("Depth", depth_with_patch());
        ASSERT_TRUE(user_edit(*instance, "focal_point"));
        EXPECT_EQ(value(*instance, "focal_distance"), 127.5);
        set_value(*instance, "focal_point", {40, 5});
        ASSERT_TRUE(user_edit(*instance, "focal_point"));
        EXPECT_EQ(value(*instance, "focal_distance"), 191.25);
    }
}

// At render scale 0.5 with pixel aspect 2 and a frame away from the origin, the pick still reads the
// Depth pixel under the point: the point (canonical coordinates) is taken to the Depth image's pixels at
// the action's render scale.
TEST(Zonaris_Pick_Host, picks_under_the_point_at_half_scale)
{
    Zonaris_Host z;
    auto instance = z.instance();
    ASSERT_TRUE(instance);
    const OfxRectI offset{10, 20, 74, 52};
    auto with_aspect = [](std::shared_ptr<host::Image_Buffer> image) {
        image->pixel_aspect = 2.0;
        return image;
    };
    instance->connect("Source",
                      with_aspect(make_image(Pixel_Depth::f32, offset, [](int, int, int) { return 0.2f; })));
    // Grey 0.5 on the full-resolution pixels 30 .. 33 by 36 .. 39, which stay a whole 2 x 2 block at half
    // scale; 0.75 elsewhere.
    instance->connect("Depth", with_aspect(make_image(Pixel_Depth::f32, offset, [](int x, int y, int c) {
                          if (c == 3) return 1.0f;
                          return x >= 30 && x < 34 && y >= 36 && y < 40 ? 0.5f : 0.75f;
                      })));
    spend_processor_time(0.31);
    struct Pick {
        double x, y; // canonical: pixel x times the pixel aspect
        double focal;
    };
    const Pick picks[] = {{2 * 31.5, 37.5, 127.5},
                          {2 * 30.2, 39.8, 127.5},
                          {2 * 34.5, 37.5, 191.25},
                          {2 * 31.5, 41.0, 191.25},
                          {2 * 31.5, 35.0, 191.25}};
    for (const Pick& p : picks) {
        set_value(*instance, "focal_point", {p.x, p.y});
        ASSERT_TRUE(user_edit(*instance, "focal_point", {0.5, 0.5}));
        EXPECT_EQ(value(*instance, "focal_distance"), p.focal) << p.x << ", " << p.y;
    }
}

// "auto range" at once: the points and their sliders in the host.
TEST(Zonaris_Pick_Host, auto_range_at_once)
{
    Zonaris_Host z;
    auto instance = z.instance();
    ASSERT_TRUE(instance);
    instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
    instance->connect(
        "Depth", make_image(Pixel_Depth::f32, frame, [](int x, int, int c) {
            return c == 3 ? 1.0f : 2.0f + static_cast<float>(x) / 8.0f; // 2 .. 9.875 from left to right
        }));
    ASSERT_TRUE(user_edit(*instance, "auto_range"));
    EXPECT_EQ(value(*instance, "black_point"), 2.0);
    EXPECT_EQ(value(*instance, "white_point"), 9.875);
    for (const char* point : {"black_point", "white_point"}) {
        const host::Property_Set& p = instance->param(point).props;
        EXPECT_EQ(p.get_double(kOfxParamPropDisplayMin), 2.0) << point;
        EXPECT_EQ(p.get_double(kOfxParamPropDisplayMax), 9.875) << point;
    }
}

// Under a Fusion or DaVinci Resolve host name both actions wait for the next render, which carries
// them out with its own Depth image before it reads the parameters. The point arrives normalised.
TEST(Zonaris_Pick_Host, deferred_to_the_next_render)
{
    for (const char* name :
         {"com.blackmagicdesign.Fusion", "com.eyeonline.Fusion", "DaVinciResolve Studio"}) {
        host::Host_Options options;
        options.name = std::string(name);
        Zonaris_Host z(options);
        auto instance = z.instance();
        ASSERT_TRUE(instance);
        instance->connect("Source", make_image(Pixel_Depth::f32, frame, [](int, int, int) { return 0.2f; }));
        instance->connect("Depth", depth_with_patch());
        set_value(*instance, "show", {2});
        set_value(*instance, "focal_point", {20.5 / 64.0, 10.5 / 32.0});
        ASSERT_TRUE(user_edit(*instance, "focal_point"));
        EXPECT_EQ(value(*instance, "focal_distance"), 255.0) << name << ": nothing happens before the render";

        host::Render_Request request;
        std::shared_ptr<host::Image_Buffer> output;
        ASSERT_EQ(instance->render(request, output), kOfxStatOK) << name;
        EXPECT_EQ(value(*instance, "focal_distance"), 127.5) << name;

        ASSERT_TRUE(user_edit(*instance, "auto_range"));
        EXPECT_EQ(value(*instance, "white_point"), 1.0) << name;
        ASSERT_EQ(instance->render(request, output), kOfxStatOK) << name;
        EXPECT_EQ(value(*instance, "black_point"), 0.5) << name;
        EXPECT_EQ(value(*instance, "white_point"), 0.75) << name;
        // The depth view of that render already used the new range: the patch black, the rest white.
        EXPECT_EQ(output->get(20, 10, 0), 0.0f) << name;
        EXPECT_EQ(output->get(40, 20, 0), 1.0f) << name;
    }
}

} // namespace
} // namespace kv::test
