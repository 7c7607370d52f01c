/*
 * Renders one instance at several iris angles per view and compares the outputs by bounds and
 * stored bytes, so a huge angle passes only when it gives exactly the image of its reduced angle.
 */
#include "support/effect_trials/iris_angle_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "effect_in_host.h"
#include "image_buffer.h"

namespace kv::test {

namespace {

std::shared_ptr<host::Image_Buffer> render_at(host::Instance& instance, double angle)
{
    set_value(instance, "iris_angle", {angle});
    std::shared_ptr<host::Image_Buffer> output;
    EXPECT_EQ(instance.render({}, output), kOfxStatOK) << "angle " << angle;
    return output;
}

bool same_bytes(const std::shared_ptr<host::Image_Buffer>& a, const std::shared_ptr<host::Image_Buffer>& b)
{
    // A missing output on either side counts as different, so a failed render fails every sameness
    // check.
    return a && b && a->bounds.x1 == b->bounds.x1 && a->bounds.y1 == b->bounds.y1 &&
           a->bounds.x2 == b->bounds.x2 && a->bounds.y2 == b->bounds.y2 && a->storage == b->storage;
}

} // namespace

void expect_huge_iris_angles_reduced(host::Instance& instance, std::initializer_list<int> views)
{
    for (const int view : views) {
        SCOPED_TRACE(testing::Message() << "show " << view);
        set_value(instance, "show", {double(view)});
        const auto turned = render_at(instance, 280);
        const auto upright = render_at(instance, 0);
        // Without this, a view that ignores the angle would pass every comparison below.
        EXPECT_FALSE(same_bytes(turned, upright));
        EXPECT_TRUE(same_bytes(render_at(instance, 1e20), turned));
        EXPECT_TRUE(same_bytes(render_at(instance, 1e300), upright));
        EXPECT_TRUE(same_bytes(render_at(instance, -1e300), upright));
    }
}

} // namespace kv::test
