/*
 * Tests Allocated_Layer on a Test_Render_Context. It checks that the view lies on the context's
 * 2-D memory with that memory's pitch and placement, and that allocate_layer_like carries geometry
 * into another pixel type. It also checks that memory is taken only at the first view and freed
 * when the last owner drops it.
 */
#include <gtest/gtest.h>

#include "support/test_render_context.h"
#include "util/allocated_layer.h"
#include "util/assert.h"
#include "util/pixel/pixel.h"

namespace kv {
namespace {

// The view lies on the context's memory with that memory's pitch (how the product's host memory
// pitches its rows is tested with it, tests/base/openfx).
TEST(Allocated_Layer, ViewOnTheContextsMemoryWithItsPitch)
{
    test::Test_Render_Context rc;
    Allocated_Layer<Pixel_Rgba_F32> layer(rc, 3, 2, true, 5, 6, 2.0f, 0.5f, 0.25f);
    // Memory width is in bytes: 3 Rgba_F32 pixels of 16 bytes each give 48.
    EXPECT_EQ(layer.memory->width(), 3 * 16);
    EXPECT_EQ(layer.memory->height(), 2);
    const auto view = layer.layer();
    EXPECT_EQ(static_cast<void*>(view.data), static_cast<void*>(layer.memory->device_data()));
    EXPECT_EQ(view.stride, layer.memory->device_pitch());
    EXPECT_EQ(view.width(), 3);
    EXPECT_EQ(view.height(), 2);
    EXPECT_EQ(view.x, 5);
    EXPECT_EQ(view.y, 6);
    EXPECT_EQ(view.pixel_aspect, 2.0f);
    EXPECT_EQ(view.scale_x, 0.5f);
    EXPECT_EQ(view.scale_y, 0.25f);
    EXPECT_TRUE(view.premultiplied);
}

TEST(Allocated_Layer, LikeCopiesGeometryIntoAnotherPixelType)
{
    test::Test_Render_Context rc;
    Layer<Pixel_Rgba_U8> like;
    like.set_dim(10, 5);
    like.x = -3;
    like.y = 7;
    like.scale_x = 0.5f;
    like.scale_y = 0.75f;
    like.pixel_aspect = 1.5f;
    like.premultiplied = true;
    const auto gray = allocate_layer_like<Pixel_Gray_F32>(rc, like);
    // 10 Gray_F32 pixels of 4 bytes give 40 bytes per row; the width of like is in pixels, so the
    // byte width follows the new pixel type.
    EXPECT_EQ(gray->memory->width(), 40);
    EXPECT_EQ(gray->memory->height(), 5);
    const auto view = gray->layer();
    EXPECT_EQ(view.dim(), like.dim());
    EXPECT_EQ(view.x, -3);
    EXPECT_EQ(view.y, 7);
    EXPECT_EQ(view.scale_x, 0.5f);
    EXPECT_EQ(view.scale_y, 0.75f);
    EXPECT_EQ(view.pixel_aspect, 1.5f);
    EXPECT_TRUE(view.premultiplied);
}

TEST(Allocated_Layer, MemoryIsTakenAtTheFirstViewAndFreedWithTheLastOwner)
{
    test::Test_Render_Context rc;
    {
        auto untouched = allocate_layer<Pixel_Rgba_F32>(rc, 64, 64, false, 0, 0, 1.0f, 1.0f, 1.0f);
        auto empty = allocate_layer<Pixel_Rgba_F32>(rc, 0, 4, false, 0, 0, 1.0f, 1.0f, 1.0f);
        // A zero-width layer has no bytes to take, so its data stays null and nothing counts as
        // taken.
        EXPECT_EQ(empty->layer().data, nullptr);
        EXPECT_EQ(rc.memory_stats().taken.load(), 0);
        auto used = allocate_layer<Pixel_Gray_F32>(rc, 20, 3, false, 0, 0, 1.0f, 1.0f, 1.0f);
        // Keeps the memory alive after used is reset, showing that freeing waits for the last
        // owner.
        std::shared_ptr<Mapped_Memory_2d> kept = used->memory;
        EXPECT_NE(used->layer().data, nullptr);
        EXPECT_EQ(rc.memory_stats().taken.load(), 1);
        // live_bytes counts the pitched rows, 3 times device_pitch, not 3 times the 80 bytes of
        // pixels.
        const std::int64_t bytes = 3 * kept->device_pitch();
        EXPECT_EQ(rc.memory_stats().live_bytes.load(), bytes);
        used.reset();
        EXPECT_EQ(rc.memory_stats().live_bytes.load(), bytes);
    }
    EXPECT_EQ(rc.memory_stats().live_bytes.load(), 0);
}

} // namespace
} // namespace kv
