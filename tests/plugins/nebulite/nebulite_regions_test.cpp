// The regions the blur reports with "extend" on: the same at every render
// scale but for whole pixels at that scale, and wide enough for
// the iris as it is drawn (its aspect and the pixel aspect included), so that a
// proxy render keeps the whole halo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "nebulite_host.h"
#include "ofx_api.h"
#include "pixel_region.h"
#include "plugins/nebulite/nebulite_margin.h"
#include "support/effect_trials/aspect_regions_check.h"
#include "support/test_layer.h"
#include "support/test_render_context.h"
#include "util/kernel/kernel_draw_iris_cpu.h"

namespace kv::test {
namespace {

using host::Image_Buffer;
using host::Pixel_Depth;

constexpr OfxRectI frame{0, 0, 96, 60};

struct Case {
    double radius, soften, aspect;
    double pixel_aspect;
};

std::unique_ptr<host::Instance> extended_blur(Nebulite_Host& h, const Case& c)
{
    auto instance = h.instance();
    if (!instance) return nullptr;
    auto source = make_image(Pixel_Depth::f32, frame, [](int x, int y, int ch) {
        return ch == 3 ? 1.0f : float((x / 8 + y / 8) % 2) * 0.8f + 0.1f;
    });
    source->pixel_aspect = c.pixel_aspect;
    instance->connect("Source", source);
    set_value(*instance, "radius", {c.radius});
    set_value(*instance, "iris_soften", {c.soften});
    set_value(*instance, "iris_aspect", {c.aspect});
    set_value(*instance, "extend", {1});
    return instance;
}

// How far the polygon iris reaches from its centre on each axis, in pixels at
// `scale`, measured on the drawing itself.
std::array<std::int64_t, 2> drawn_reach(const Case& c, float scale)
{
    Test_Render_Context rc(2);
    const std::int64_t size = 256;
    Test_Image<Pixel_Gray_F32> iris(
        size, size, {.scale_x = scale, .scale_y = scale, .pixel_aspect = float(c.pixel_aspect)});
    Kernel_Draw_Iris<Layer<Pixel_Gray_F32>, Layer<Pixel_Rgba_F32>, Cpu_Pixel> draw;
    draw.in.image.out = iris.layer();
    draw.in.radius = float(c.radius);
    draw.in.shape.rounded = 1.0f;
    draw.in.shape.border_thickness = 0.3f;
    draw.in.shape.aspect = float(c.aspect);
    draw.in.shape.facets = 3;
    draw.run(rc);
    std::array<std::int64_t, 2> reach{0, 0};
    for (std::int64_t j = 0; j < size; ++j)
        for (std::int64_t i = 0; i < size; ++i)
            if (iris.at(i, j).gray() > 0.0f) {
                reach[0] = std::max(reach[0], std::abs(i - size / 2));
                reach[1] = std::max(reach[1], std::abs(j - size / 2));
            }
    return reach;
}

const Case cases[] = {
    {10, 0, 0, 1}, {10.2, 0, 0, 1}, {7, 0, 0.75, 1}, {7, 0, -0.5, 1}, {6, 0, 0.5, 0.5}, {8, 0, -0.75, 2},
};

TEST(Nebulite_Regions, CanonicalRegionOfDefinitionIsTheSameAtEveryRenderScale)
{
    for (const Case& c : cases) {
        Nebulite_Host h;
        auto instance = extended_blur(h, c);
        ASSERT_TRUE(instance);
        OfxRectD full{};
        ASSERT_EQ(instance->region_of_definition(0, {1, 1}, full), kOfxStatOK);
        for (const double scale : {1.0, 0.5, 0.25}) {
            SCOPED_TRACE(testing::Message() << "radius " << c.radius << " aspect " << c.aspect
                                            << " pixel aspect " << c.pixel_aspect << " scale " << scale);
            OfxRectD rod{};
            ASSERT_EQ(instance->region_of_definition(0, {scale, scale}, rod), kOfxStatOK);
            // One pixel at this scale, in canonical units.
            const double px = c.pixel_aspect / scale;
            const double py = 1.0 / scale;
            EXPECT_NEAR(rod.x1, full.x1, px);
            EXPECT_NEAR(rod.x2, full.x2, px);
            EXPECT_NEAR(rod.y1, full.y1, py);
            EXPECT_NEAR(rod.y2, full.y2, py);
            // The region holds every pixel the drawn iris reaches from the source's
            // edge.
            const auto reach = drawn_reach(c, float(scale));
            const double source_x1 = 0.0, source_x2 = frame.x2 * c.pixel_aspect;
            EXPECT_LE(rod.x1, source_x1 - double(reach[0]) * px);
            EXPECT_GE(rod.x2, source_x2 + double(reach[0]) * px);
            EXPECT_LE(rod.y1, 0.0 - double(reach[1]) * py);
            EXPECT_GE(rod.y2, double(frame.y2) + double(reach[1]) * py);
            // The source is read as far as the region reaches beyond the requested
            // window (on the pixel grid at every scale and aspect here, as a host's
            // render window is).
            std::map<std::string, OfxRectD> rois;
            ASSERT_EQ(instance->regions_of_interest(0, {scale, scale}, {16, 16, 48, 48}, rois), kOfxStatOK);
            EXPECT_NEAR(rois.at("Source").x1, 16 - (source_x1 - rod.x1), 1e-9);
            EXPECT_NEAR(rois.at("Source").y2, 48 + (rod.y2 - frame.y2), 1e-9);
        }
        EXPECT_TRUE(h.host.violations().empty());
    }
}

// Canonical bounds of the pixels whose alpha is above a trace.
OfxRectD halo(const Image_Buffer& image, double scale, double pixel_aspect)
{
    int x1 = image.bounds.x2, y1 = image.bounds.y2, x2 = image.bounds.x1, y2 = image.bounds.y1;
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y)
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x)
            if (image.get(x, y, 3) > 1e-4f) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x + 1);
                y2 = std::max(y2, y + 1);
            }
    const double kx = pixel_aspect / scale, ky = 1.0 / scale;
    return {x1 * kx, y1 * ky, x2 * kx, y2 * ky};
}

TEST(Nebulite_Regions, HalfScaleHaloCoversTheFullScaleArea)
{
    for (const Case& c : {cases[0], cases[2], cases[5]}) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " aspect " << c.aspect << " pixel aspect "
                                        << c.pixel_aspect);
        Nebulite_Host h;
        auto instance = extended_blur(h, c);
        ASSERT_TRUE(instance);
        OfxRectD areas[2];
        const double scales[2] = {1.0, 0.5};
        for (int k = 0; k < 2; ++k) {
            host::Render_Request request;
            request.render_scale = {scales[k], scales[k]};
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance->render(request, output), kOfxStatOK);
            areas[k] = halo(*output, scales[k], c.pixel_aspect);
        }
        // Within one pixel of the half scale.
        const double px = 2.0 * c.pixel_aspect, py = 2.0;
        EXPECT_NEAR(areas[1].x1, areas[0].x1, px);
        EXPECT_NEAR(areas[1].x2, areas[0].x2, px);
        EXPECT_NEAR(areas[1].y1, areas[0].y1, py);
        EXPECT_NEAR(areas[1].y2, areas[0].y2, py);
        // And the halo does reach beyond the source.
        EXPECT_LT(std::min(areas[0].x1, areas[0].y1), -c.radius * 0.5);
        EXPECT_TRUE(h.host.violations().empty());
    }
}

// With "extend" off the output has exactly the source's pixels at every pixel aspect and render
// scale; with it on, exactly the blur's margin in pixels more on each side. The source is read that
// margin beyond the output in every case.
TEST(Nebulite_Regions, OutputHasTheSourcesPixelsAtEveryPixelAspect)
{
    constexpr double radius = 4;
    for (const Aspect_Case& c : aspect_cases)
        for (const double scale : {1.0, 0.5})
            for (const bool extend : {false, true}) {
                SCOPED_TRACE(testing::Message() << "pixel aspect " << c.pixel_aspect << " scale " << scale
                                                << " extend " << extend);
                Nebulite_Host h;
                auto instance = h.instance();
                ASSERT_TRUE(instance);
                const auto source = aspect_source(c);
                instance->connect("Source", source);
                set_value(*instance, "radius", {radius});
                set_value(*instance, "iris_soften", {0});
                set_value(*instance, "extend", {double(extend)});
                const Region_Pixels r = region_pixels(*instance, *source, scale);

                Nebulite_Iris_Reach_In reach;
                reach.radius = float(radius);
                reach.scale_x = reach.scale_y = float(scale);
                reach.pixel_aspect = float(c.pixel_aspect);
                const Nebulite_Margin m = nebulite_margin(reach);
                ASSERT_GT(m.x, 0);
                EXPECT_EQ(text(r.output), text(extend ? widened(r.source, m.x, m.y) : r.source));
                EXPECT_EQ(text(r.interest), text(widened(r.output, m.x, m.y)));
                EXPECT_TRUE(h.host.violations().empty());
            }
}

// A region in pixels as a host without tolerance takes it: floor and ceil of canonical x render scale
// / pixel aspect (y without the aspect).
OfxRectI plainly_rounded(const OfxRectD& c, double scale, double aspect)
{
    return {int(std::floor(c.x1 * scale / aspect)), int(std::floor(c.y1 * scale)),
            int(std::ceil(c.x2 * scale / aspect)), int(std::ceil(c.y2 * scale))};
}

// As the in-process host takes it, a hair off a whole pixel counting as that pixel.
OfxRectI tolerantly_rounded(const OfxRectD& c, double scale, double aspect)
{
    const OfxRectD p = host::covering_pixels(c, {scale, scale}, aspect);
    return {int(p.x1), int(p.y1), int(p.x2), int(p.y2)};
}

// Sources off the pixel grid at the scales below: the 97 x 61 one at (-3, 5) ends at 31.302 pixels at
// scale 0.333, and -3 / 0.333 x 0.333 is not -3 in binary; 101 pixels are 25.25 at scale 0.25.
const OfxRectI grid_sources[] = {{-3, 5, 94, 66}, {0, 0, 101, 41}, {-17, -9, 60, 22}};
const double grid_radii[] = {5, 10};
const double grid_pixel_aspects[] = {0.2, 0.5, 0.9, 1.0, 1.0926, 1.4568, 2.0};
const double grid_scales[] = {1.0, 0.75, 0.5, 0.333, 0.25}; // the full scale first

// The blur's margin at `scale` (no softening), as the effect computes it for its buffers and regions.
Nebulite_Margin margin_at(double radius, double scale, double pixel_aspect)
{
    Nebulite_Iris_Reach_In in;
    in.radius = float(radius);
    in.scale_x = in.scale_y = float(scale);
    in.pixel_aspect = float(pixel_aspect);
    return nebulite_margin(in);
}

// The margin the extended regions take holds every pixel the drawn iris reaches, at every scale of
// the sweep below.
TEST(Nebulite_Regions, MarginHoldsTheDrawnIrisAtEveryPixelAspectAndScale)
{
    for (const double radius : grid_radii)
        for (const double pixel_aspect : grid_pixel_aspects)
            for (const double scale : grid_scales) {
                SCOPED_TRACE(testing::Message() << "radius " << radius << " pixel aspect " << pixel_aspect
                                                << " scale " << scale);
                const Nebulite_Margin m = margin_at(radius, scale, pixel_aspect);
                const auto reach = drawn_reach({radius, 0, 0, pixel_aspect}, float(scale));
                EXPECT_GE(m.x, reach[0]);
                EXPECT_GE(m.y, reach[1]);
            }
}

struct Grid_Case {
    double radius, pixel_aspect;
    OfxRectI source; // in pixels at full scale
    bool plain;      // the host rounds with plain floor and ceil (or else within its tolerance)
};

std::string describe(const Grid_Case& c)
{
    return "radius " + std::to_string(c.radius) + " pixel aspect " + std::to_string(c.pixel_aspect) +
           " source " + text(c.source) + (c.plain ? " plain" : " tolerant") + " rounding";
}

std::unique_ptr<host::Instance> extended_on_grid(Nebulite_Host& h, const Grid_Case& c)
{
    auto instance = h.instance();
    if (!instance) return nullptr;
    auto source = make_image(Pixel_Depth::f32, c.source, [](int x, int y, int ch) {
        return ch == 3 ? 1.0f : float((x / 4 + y / 4) % 2) * 0.8f + 0.1f;
    });
    source->pixel_aspect = c.pixel_aspect;
    instance->connect("Source", source);
    set_value(*instance, "radius", {c.radius});
    set_value(*instance, "iris_soften", {0});
    set_value(*instance, "extend", {1});
    return instance;
}

// With "extend" on, a host that turns the region of definition into pixels, with plain floor and ceil
// or within a tolerance, finds the Source's pixels (as it rounds the Source's region) widened by the
// blur's margin on every side, at every pixel aspect and render scale, and renders that output. The
// region is the Source's plus the margin in canonical units, so within one pixel of each scale it is
// the same at every scale.
TEST(Nebulite_Regions, ExtendGrowsEverySideByTheMarginAsAHostRoundsIt)
{
    for (const double radius : grid_radii)
        for (const double pixel_aspect : grid_pixel_aspects)
            for (const OfxRectI& bounds : grid_sources)
                for (const bool plain : {false, true}) {
                    const Grid_Case c{radius, pixel_aspect, bounds, plain};
                    SCOPED_TRACE(describe(c));
                    host::Host_Options options;
                    options.plain_pixel_rounding = plain;
                    Nebulite_Host h(options);
                    auto instance = extended_on_grid(h, c);
                    ASSERT_TRUE(instance);
                    // The Source's region as the host gives it, and as this host rounds a region.
                    const OfxRectD given{bounds.x1 * pixel_aspect, double(bounds.y1),
                                         bounds.x2 * pixel_aspect, double(bounds.y2)};
                    const auto pixels = [&](const OfxRectD& r, double scale) {
                        return plain ? plainly_rounded(r, scale, pixel_aspect)
                                     : tolerantly_rounded(r, scale, pixel_aspect);
                    };
                    OfxRectD full{};
                    for (const double scale : grid_scales) {
                        SCOPED_TRACE(testing::Message() << "scale " << scale);
                        OfxRectD rod{};
                        ASSERT_EQ(instance->region_of_definition(0, {scale, scale}, rod), kOfxStatOK);
                        const Nebulite_Margin m = margin_at(radius, scale, pixel_aspect);
                        const OfxRectI expected = widened(pixels(given, scale), m.x, m.y);
                        EXPECT_EQ(text(pixels(rod, scale)), text(expected));
                        if (&bounds == &grid_sources[0]) { // the host's own output, for one source
                            host::Render_Request request;
                            request.render_scale = {scale, scale};
                            std::shared_ptr<Image_Buffer> output;
                            ASSERT_EQ(instance->render(request, output), kOfxStatOK);
                            EXPECT_EQ(text(output->bounds), text(expected));
                        }
                        // In canonical units: the Source's region plus the margin, and so within a
                        // pixel of this scale of the full-scale region.
                        const double px = pixel_aspect / scale, py = 1.0 / scale;
                        const double near = 1e-9 * (1.0 + std::abs(given.x2) + std::abs(given.y2));
                        EXPECT_NEAR(rod.x1, given.x1 - double(m.x) * px, near);
                        EXPECT_NEAR(rod.x2, given.x2 + double(m.x) * px, near);
                        EXPECT_NEAR(rod.y1, given.y1 - double(m.y) * py, near);
                        EXPECT_NEAR(rod.y2, given.y2 + double(m.y) * py, near);
                        if (scale == 1.0) full = rod;
                        EXPECT_LE(std::abs(rod.x1 - full.x1), px);
                        EXPECT_LE(std::abs(rod.x2 - full.x2), px);
                        EXPECT_LE(std::abs(rod.y1 - full.y1), py);
                        EXPECT_LE(std::abs(rod.y2 - full.y2), py);
                    }
                    EXPECT_TRUE(h.host.violations().empty());
                }
}

// The regions come from the clips' regions alone: with the Source connected by its bounds only (its
// pixels not read yet, as a renderer asks before reading them), "extend" with a soften that widens the
// margin gives the region of definition, and the regions of interest, that the render's own region
// has, at every render scale.
TEST(Nebulite_Regions, RegionsNeedNoPixels)
{
    for (const double pixel_aspect : {1.0, 2.0})
        for (const double scale : {1.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "pixel aspect " << pixel_aspect << " scale " << scale);
            Nebulite_Host h;
            auto instance = extended_blur(h, {10, 0, 0, pixel_aspect});
            ASSERT_TRUE(instance);
            set_value(*instance, "iris_soften", {4}); // a pixel or two more margin on a 96x60 frame
            host::Render_Request request;
            request.render_scale = {scale, scale};
            std::shared_ptr<Image_Buffer> rendered;
            ASSERT_EQ(instance->render(request, rendered), kOfxStatOK);
            std::map<std::string, OfxRectD> with_pixels;
            ASSERT_EQ(instance->regions_of_interest(0, {scale, scale}, {16, 16, 48, 48}, with_pixels),
                      kOfxStatOK);

            auto header = Image_Buffer::without_pixels(Pixel_Depth::f32, frame);
            header->pixel_aspect = pixel_aspect;
            instance->connect("Source", header);
            OfxRectD rod{};
            ASSERT_EQ(instance->region_of_definition(0, {scale, scale}, rod), kOfxStatOK);
            const OfxRectD pixels = host::covering_pixels(rod, {scale, scale}, pixel_aspect);
            EXPECT_EQ(pixels.x1, rendered->bounds.x1);
            EXPECT_EQ(pixels.x2, rendered->bounds.x2);
            EXPECT_EQ(pixels.y1, rendered->bounds.y1);
            EXPECT_EQ(pixels.y2, rendered->bounds.y2);
            // The soften counts: without it the region is narrower.
            set_value(*instance, "iris_soften", {0});
            OfxRectD unsoftened{};
            ASSERT_EQ(instance->region_of_definition(0, {scale, scale}, unsoftened), kOfxStatOK);
            EXPECT_LT(rod.x1, unsoftened.x1);
            set_value(*instance, "iris_soften", {4});
            std::map<std::string, OfxRectD> without_pixels;
            ASSERT_EQ(instance->regions_of_interest(0, {scale, scale}, {16, 16, 48, 48}, without_pixels),
                      kOfxStatOK);
            EXPECT_EQ(without_pixels.at("Source").x1, with_pixels.at("Source").x1);
            EXPECT_EQ(without_pixels.at("Source").y2, with_pixels.at("Source").y2);
            EXPECT_EQ(h.host.live_images(), 0u);
            EXPECT_TRUE(h.host.violations().empty());
        }
}

} // namespace
} // namespace kv::test
