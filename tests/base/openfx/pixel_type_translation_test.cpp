/*
 * Tests that translate_pixel_type turns a Pixel_Format and render pipeline into a call of the
 * render struct's render_typed template, instantiated with the matching RGBA pixel type.
 * Recording_Render and Stateful_Render stand in as render structs. Each writes what it received
 * into a Recorded_Set, which the tests compare with the expected pixel type, the forwarded
 * arguments and the newest log line. Formats other than four-channel RGBA at 1, 2 or 4 bytes per
 * channel, and any pipeline other than the CPU one, must raise an ASSERT_INCOMPLETE
 * Exception_Assert without calling the render.
 */
#include "base/openfx/ofx_dynamic_pixel_type_translation.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "util/assert.h"
#include "util/log.h"

namespace kv {
namespace {

// Holds what a typed render was given; pixel stays null when no render ran, which
// expect_incomplete relies on.
struct Recorded_Set {
    const std::type_info* pixel = nullptr;
    std::int64_t source_width = 0;
    std::size_t layer_count = 0;
};

struct Recording_Render {
    template <class Pixel>
    static void render_typed(Host_Context, Plugin_Context, Render_Context, Recorded_Set* set,
                             Layer_Description source, Layer_Description,
                             std::map<std::string, Layer_Description> layers)
    {
        // The typeid of the template argument shows which pixel instantiation the translation
        // picked.
        set->pixel = &typeid(Pixel);
        set->source_width = source.width;
        // The map arrives by value, so its size shows the two entries built in translate got
        // through.
        set->layer_count = layers.size();
    }
};

// Gives the render a source 17 wide and a two-entry layer map so the tests can check that both
// arrive unchanged.
void translate(const Pixel_Format& format, Recorded_Set& set,
               KV_Render_Pipeline pipeline = KV_Render_Pipeline_Cpu)
{
    Layer_Description source;
    source.width = 17;
    std::map<std::string, Layer_Description> layers{{"Iris", {}}, {"Depth", {}}};
    Pixel_To_Template_OFX::translate_pixel_type<Recording_Render>(format, pipeline, Host_Context{},
                                                                  Plugin_Context{}, Render_Context{}, &set,
                                                                  source, Layer_Description{}, layers);
}

std::string last_log_line()
{
    const auto lines = process_log().lines();
    // With no logged lines this yields an empty string, so a missing log entry fails the
    // comparison instead of reading past the end.
    return lines.empty() ? std::string() : lines.back();
}

TEST(PixelTypeTranslation, RgbaFormatsReachTheirTypedRender)
{
    struct Case {
        std::int64_t channel_size;
        const std::type_info& pixel;
        const char* name;
    };
    const Case cases[] = {
        {1, typeid(Pixel_Rgba_U8), "8 bit rgba uc - cpu"},
        {2, typeid(Pixel_Rgba_U16), "16 bit rgba uc - cpu"},
        {4, typeid(Pixel_Rgba_F32), "32 bit rgba float - cpu"},
    };
    for (const Case& c : cases) {
        Recorded_Set set;
        // The fifth argument is four times the channel size, e.g. 8 for the 16-bit case and 16 for
        // float.
        translate(Pixel_Format(1, 4, 0, c.channel_size, 4 * c.channel_size, 0, 1, 2, 3), set);
        ASSERT_NE(set.pixel, nullptr) << c.name;
        EXPECT_EQ(*set.pixel, c.pixel) << c.name;
        EXPECT_EQ(set.source_width, 17);
        EXPECT_EQ(set.layer_count, 2u);
        // The logged line ends in a newline, so the expected text adds one after the case's name.
        EXPECT_EQ(last_log_line(), std::string("translating render call to ") + c.name + "\n");
    }
}

void expect_incomplete(const Pixel_Format& format, KV_Render_Pipeline pipeline = KV_Render_Pipeline_Cpu)
{
    Recorded_Set set;
    try {
        translate(format, set, pipeline);
        // Reached only when translate returned without throwing.
        ADD_FAILURE() << "no assertion";
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "ASSERT_INCOMPLETE");
        EXPECT_STREQ(e.what(), "found something that needs implementation");
    }
    // Whether or not an exception came, the render must not have run.
    EXPECT_EQ(set.pixel, nullptr);
}

TEST(PixelTypeTranslation, OtherFormatsAndPipelinesAreRefused)
{
    expect_incomplete(Pixel_Format(1, 4, 0, 0, 0, 0, 1, 2, 3));    // half float maps to size 0
    expect_incomplete(Pixel_Format(1, 4, 1, 4, 20, 0, 1, 2, 3));   // extra channel
    expect_incomplete(Pixel_Format(1, 4, 0, 1, 4, 2, 1, 0, 3));    // other channel order
    expect_incomplete(Pixel_Format(1, 3, 0, 1, 3, 0, 1, 2, -1));   // RGB
    expect_incomplete(Pixel_Format(1, 1, 0, 4, 4, 0, -1, -1, -1)); // alpha only
    // A default-constructed format, with no image, is refused like the others.
    expect_incomplete(Pixel_Format());                             // no image
    // The pipeline is tested first, whatever the format.
    expect_incomplete(Pixel_Format(1, 4, 0, 1, 4, 0, 1, 2, 3), static_cast<KV_Render_Pipeline>(1));
}

// An effect's own arguments after the layer map reach its typed render unchanged: a reference still
// refers to the effect's object, values arrive as given.
struct Stateful_Render {
    template <class Pixel>
    static void render_typed(Host_Context, Plugin_Context, Render_Context, Recorded_Set* set,
                             Layer_Description, Layer_Description, std::map<std::string, Layer_Description>,
                             int& pending, std::int64_t first_clock, std::int64_t second_clock)
    {
        set->pixel = &typeid(Pixel);
        // Packs both clock arguments into one field so one check covers their values and order: 12
        // * 1000 + 34 = 12034.
        set->source_width = first_clock * 1000 + second_clock;
        // Zeroing through the reference lets the test see that the caller's own variable was
        // passed, not a copy.
        pending = 0;
    }
};

TEST(PixelTypeTranslation, ExtraArgumentsPassThroughToTheTypedRender)
{
    Recorded_Set set;
    int pending = 7;
    const std::int64_t action_clock = 12;
    // The trailing arguments cover a non-const reference, a const lvalue and a temporary, each
    // forwarded to render_typed.
    Pixel_To_Template_OFX::translate_pixel_type<Stateful_Render>(
        Pixel_Format(1, 4, 0, 2, 8, 0, 1, 2, 3), KV_Render_Pipeline_Cpu, Host_Context{}, Plugin_Context{},
        Render_Context{}, &set, Layer_Description{}, Layer_Description{},
        std::map<std::string, Layer_Description>{}, pending, action_clock, std::int64_t{34});
    ASSERT_NE(set.pixel, nullptr);
    EXPECT_EQ(*set.pixel, typeid(Pixel_Rgba_U16));
    EXPECT_EQ(set.source_width, 12034);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(last_log_line(), "translating render call to 16 bit rgba uc - cpu\n");
}

} // namespace
} // namespace kv
