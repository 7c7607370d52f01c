// The minimal copy fixture plug-in, built on the support layer alone, driven through the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ofx_api.h"
#include "plugin.h"
#include "suites.h"

namespace kv::host {
namespace {

// The build supplies the binary's path as KV_MINIMAL_COPY_PLUGIN; the first test checks that it
// lies inside the bundle layout.
const std::string plugin_path = KV_MINIMAL_COPY_PLUGIN;

// Opens the plug-in against a host built from the given options. The host is declared first, so
// the plugin is destroyed before it. A failed open records the host's error but leaves plugin
// null, so each test asserts it before use.
struct Loaded {
    explicit Loaded(Host_Options options = {}) : host(std::move(options))
    {
        std::string error;
        plugin = Plugin::open(host, plugin_path, 0, error);
        if (!plugin) ADD_FAILURE() << error;
    }
    Host host;
    std::unique_ptr<Plugin> plugin;
};

// Each channel gets (x * 7 + y * 13 + c * 29) mod 97 over 96, so a copy that swaps rows, columns
// or channels gives different values. For example, x 1, y 1 and c 1 give 49 / 96. Padding is
// passed through to the buffer's rows.
std::shared_ptr<Image_Buffer> gradient(Pixel_Depth depth, OfxRectI bounds, int padding)
{
    auto image = Image_Buffer::make(depth, bounds, padding);
    for (int y = bounds.y1; y < bounds.y2; ++y)
        for (int x = bounds.x1; x < bounds.x2; ++x)
            for (int c = 0; c < 4; ++c)
                image->set(x, y, c, static_cast<float>((x * 7 + y * 13 + c * 29) % 97) / 96.0f);
    return image;
}

// Loads and describes the plug-in in one context, then creates an instance there. Failures are
// recorded, but the instance is returned even when null, so callers assert it.
std::unique_ptr<Instance> make_instance(Loaded& l, const std::string& context = kOfxImageEffectContextFilter)
{
    EXPECT_EQ(l.plugin->load_and_describe(context), kOfxStatOK);
    OfxStatus status = kOfxStatFailed;
    auto instance = l.plugin->create_instance(context, status);
    EXPECT_EQ(status, kOfxStatOK);
    return instance;
}

// Lists with nm the dynamic symbols the binary defines and checks that the two OFX entry points
// are the only ones.
TEST(Minimal_Plugin, BundleExportsOnlyTheTwoEntryPoints)
{
    EXPECT_NE(plugin_path.find("kv_minimal_copy.ofx.bundle/Contents/Linux-x86-64/kv_minimal_copy.ofx"),
              std::string::npos);
    FILE* pipe = popen(("nm -D --defined-only '" + plugin_path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        // Drops the newline and trailing blanks, then keeps the last blank-separated field, the
        // symbol name.
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    // A nonzero status means nm failed, and then the names read would prove nothing.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

// count() reads the number of plug-ins in the binary before any Host exists. Load, describe and
// describe-in-context are then run as separate steps, and what the plug-in declared is checked
// after each.
TEST(Minimal_Plugin, LoadsAndDescribesInBothContexts)
{
    std::string error;
    EXPECT_EQ(Plugin::count(plugin_path, error), 1);
    Loaded l;
    ASSERT_TRUE(l.plugin);
    EXPECT_STREQ(l.plugin->ofx().pluginIdentifier, "com.korvane.test.MinimalCopy");
    EXPECT_EQ(l.plugin->ofx().pluginVersionMajor, 2u);
    EXPECT_EQ(l.plugin->ofx().pluginVersionMinor, 7u);
    ASSERT_EQ(l.plugin->load(), kOfxStatOK);
    ASSERT_EQ(l.plugin->describe(), kOfxStatOK);
    const Property_Set& d = l.plugin->descriptor().props;
    EXPECT_EQ(d.get_string(kOfxPropLabel), "KV Minimal Copy");
    EXPECT_EQ(d.find(kOfxPropVersion)->ints, (std::vector<int>{2, 7, 1})); // build 0 is not sent
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedContexts)->strings,
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(d.find(kOfxImageEffectPropSupportedPixelDepths)->strings,
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        ASSERT_EQ(l.plugin->describe_in_context(context), kOfxStatOK) << context;
        const Effect* e = l.plugin->context_descriptor(context);
        // Both contexts declare the same two clips in the same order, Source before Output.
        ASSERT_EQ(e->clips.size(), 2u);
        EXPECT_EQ(e->clips[0]->name, "Source");
        EXPECT_EQ(e->clips[1]->name, "Output");
        const Param_Object* gain = e->params.find("gain");
        ASSERT_TRUE(gain);
        EXPECT_EQ(gain->props.get_double(kOfxParamPropMax), 4.0);
        // The throw choice's seven options are what the later tests select by index.
        EXPECT_EQ(e->params.find("throw")->props.find(kOfxParamPropChoiceOption)->strings.size(), 7u);
    }
    EXPECT_EQ(l.plugin->unload(), kOfxStatOK);
    EXPECT_TRUE(l.host.violations().empty());
}

// Renders every depth in both contexts and compares every channel of every pixel. The source has
// 12 bytes of row padding and the output 8, and the source's bounds start at a negative y. A
// mistake in row stride or origin therefore changes the result.
TEST(Minimal_Plugin, RendersACopyOfTheSourceInAllDepths)
{
    for (Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::u16, Pixel_Depth::f32}) {
        for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
            SCOPED_TRACE(std::string(depth_string(depth)) + " " + context);
            Loaded l;
            ASSERT_TRUE(l.plugin);
            auto instance = make_instance(l, context);
            ASSERT_TRUE(instance);
            const OfxRectI bounds{3, -2, 20, 9};
            auto source = gradient(depth, bounds, 12);
            instance->connect("Source", source);
            Render_Request request;
            request.depth = depth;
            request.row_padding = 8;
            std::shared_ptr<Image_Buffer> output;
            ASSERT_EQ(instance->render(request, output), kOfxStatOK);
            ASSERT_TRUE(output);
            EXPECT_EQ(output->bounds.x1, bounds.x1);
            EXPECT_EQ(output->bounds.y2, bounds.y2);
            for (int y = bounds.y1; y < bounds.y2; ++y)
                for (int x = bounds.x1; x < bounds.x2; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(output->get(x, y, c), source->get(x, y, c)) << x << "," << y;
            // Violations and live images are read only after the instance is gone, so anything
            // still held at that point counts.
            instance.reset();
            EXPECT_TRUE(l.host.violations().empty());
            EXPECT_EQ(l.host.live_images(), 0u);
        }
    }
}

// Each throw choice makes the plug-in fail in one way during render, and the host must turn that
// into the listed status. Only choice 5, whose render still succeeds, leaves a violation.
TEST(Minimal_Plugin, FailuresBecomeStatusCodesAndLeaksAreReported)
{
    struct Case {
        int choice;
        OfxStatus status;
        const char* violation;
    };
    const Case cases[] = {
        {1, kOfxStatErrMemory, nullptr},    // std::bad_alloc
        {2, kOfxStatFailed, nullptr},       // any other exception
        {3, kOfxStatErrFormat, nullptr},    // a suite status passes through
        {4, kOfxStatErrBadHandle, nullptr}, // the host refuses an unknown clip name
        {5, kOfxStatOK, "image not released after OfxImageEffectActionRender"},
        {6, kOfxStatErrMemory, nullptr}, // the host refuses image memory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        Host_Options options;
        // The 4 by 4 float source holds 4 channels of 4 bytes, 256 bytes in all, below the
        // 1000-byte limit.
        options.memory_limit_bytes = 1000;
        Loaded l(options);
        ASSERT_TRUE(l.plugin);
        auto instance = make_instance(l);
        ASSERT_TRUE(instance);
        instance->connect("Source", gradient(Pixel_Depth::f32, {0, 0, 4, 4}, 0));
        // Parameter values are vectors of doubles, so the choice index is stored as one.
        instance->param("throw").value = {double(c.choice)};
        std::shared_ptr<Image_Buffer> output;
        EXPECT_EQ(instance->render({}, output), c.status);
        const auto violations = l.host.violations();
        if (c.violation)
            EXPECT_EQ(violations, std::vector<std::string>{c.violation});
        else
            EXPECT_TRUE(violations.empty());
    }
}

// The Source's copy at the render's depth is made when the plug-in asks for the image. Where it cannot
// be made, the plug-in gets a status and no image, and a later request for an image that can be made
// is served. The host's row padding makes the copy's rows what fails: too long for an image row, or
// too many bytes for any address space.
TEST(Minimal_Plugin, AnImageThatCannotBeMadeIsAStatusNotAnException)
{
    struct Case {
        const char* what;
        int padding;
        int height;
        OfxStatus expected;
    };
    const Case cases[] = {
        // A row of the copy beyond what an image row may hold: std::invalid_argument.
        {"rows too long", 1 << 30, 1, kOfxStatFailed},
#if !KV_ADDRESS_SANITIZER
        // 2^20 rows of 2^30 bytes, 1 PiB: beyond any address space, std::bad_alloc. (Under the address
        // sanitizer a failed allocation ends the program instead.)
        {"more memory than there is", (1 << 30) - 16, 1 << 20, kOfxStatErrMemory},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host_Options options;
        options.input_row_padding = c.padding;
        Loaded l(options);
        ASSERT_TRUE(l.plugin);
        auto instance = make_instance(l);
        ASSERT_TRUE(instance);
        // The instance works in float while the sources are 8-bit, so fetching the Source makes a
        // converted copy; the host's input row padding applies to that copy.
        instance->set_depth(Pixel_Depth::f32);

        instance->connect("Source", Image_Buffer::make(Pixel_Depth::u8, {0, 0, 1, c.height}));
        // The handle is taken once and used again after the Source is reconnected.
        const auto clip = handle_of<OfxImageClipHandle>(instance->effect().clip("Source"));
        OfxPropertySetHandle image = nullptr;
        OfxStatus status = kOfxStatOK;
        // The copy's failure must come back as a status, with no exception escaping the suite call
        // and no image handed out.
        EXPECT_NO_THROW(status = image_effect_suite()->clipGetImage(clip, 0, nullptr, &image));
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(l.host.live_images(), 0u);

        // With the padding back at zero, a small source is converted and released normally, so the
        // failed request left nothing behind that blocks later ones.
        l.host.options().input_row_padding = 0;
        instance->connect("Source", Image_Buffer::make(Pixel_Depth::u8, {0, 0, 3, 2}));
        ASSERT_EQ(image_effect_suite()->clipGetImage(clip, 0, nullptr, &image), kOfxStatOK);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image_effect_suite()->clipReleaseImage(image), kOfxStatOK);
        EXPECT_EQ(l.host.live_images(), 0u);
    }
}

// An image whose pixels are not read yet (its bounds, depth and pixel aspect known from a file's
// header) is connected as any other: the clip is connected and gives its region, but fetching it fails
// cleanly (kOfxStatFailed, no image, no memory handed out), outside a render, with private copies, and
// in the render, which the copy plug-in then fills with zeros. Once connected with pixels, it is served.
TEST(Minimal_Plugin, AnImageWithoutPixelsIsNotHandedOut)
{
    // Both input copy modes must refuse to hand out an image whose pixels are not read.
    for (const bool private_copies : {false, true}) {
        SCOPED_TRACE(private_copies ? "private copies" : "shared copies");
        Host_Options options;
        options.private_input_copies = private_copies;
        Loaded l(options);
        ASSERT_TRUE(l.plugin);
        auto instance = make_instance(l);
        ASSERT_TRUE(instance);
        auto header = Image_Buffer::without_pixels(Pixel_Depth::u8, {-2, 3, 40, 30});
        header->pixel_aspect = 2;
        EXPECT_FALSE(header->has_pixels());
        instance->connect("Source", header);
        Clip_Object* source = instance->effect().clip("Source");
        EXPECT_EQ(source->props.get_int(kOfxImageClipPropConnected), 1);
        const auto clip = handle_of<OfxImageClipHandle>(source);
        // The pixel aspect of 2 scales x: bounds from -2 to 40 give a region from -4 to 80, while
        // y stays 3 to 30.
        OfxRectD rod{0, 0, 0, 0};
        ASSERT_EQ(image_effect_suite()->clipGetRegionOfDefinition(clip, 0, &rod), kOfxStatOK);
        EXPECT_EQ(rod.x1, -4);
        EXPECT_EQ(rod.y1, 3);
        EXPECT_EQ(rod.x2, 80);
        EXPECT_EQ(rod.y2, 30);
        // Neither a same-depth fetch nor a converting fetch succeeds, and no prepared copy is left
        // on the clip.
        for (const Pixel_Depth depth : {Pixel_Depth::u8, Pixel_Depth::f32}) {
            instance->set_depth(depth);
            OfxPropertySetHandle image = nullptr;
            EXPECT_EQ(image_effect_suite()->clipGetImage(clip, 0, nullptr, &image), kOfxStatFailed);
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(l.host.live_images(), 0u);
            EXPECT_EQ(source->prepared, nullptr);
        }
        Render_Request request;
        request.depth = Pixel_Depth::u8;
        std::shared_ptr<Image_Buffer> output;
        // The render itself succeeds: after its failed fetch the plug-in writes zeros, so every
        // byte of the output's storage is zero.
        ASSERT_EQ(instance->render(request, output), kOfxStatOK);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->bounds.x1, -2);
        EXPECT_EQ(output->bounds.y2, 30);
        EXPECT_TRUE(
            std::all_of(output->storage.begin(), output->storage.end(), [](auto b) { return b == 0; }));
        EXPECT_EQ(l.host.live_images(), 0u);

        // Reconnecting the clip with a full image makes it fetchable at once, through the same
        // handle.
        instance->connect("Source", gradient(Pixel_Depth::u8, {-2, 3, 40, 30}, 0));
        OfxPropertySetHandle image = nullptr;
        ASSERT_EQ(image_effect_suite()->clipGetImage(clip, 0, nullptr, &image), kOfxStatOK);
        EXPECT_EQ(image_effect_suite()->clipReleaseImage(image), kOfxStatOK);
        EXPECT_TRUE(l.host.violations().empty());
    }
}

// After describe, the host refuses new clip and parameter definitions as unsupported. Unknown clip
// and parameter names each fail with their own status.
TEST(Minimal_Plugin, HostRefusesUnknownNamesAndDefinitionsOutsideDescribe)
{
    Loaded l;
    ASSERT_TRUE(l.plugin);
    auto instance = make_instance(l);
    ASSERT_TRUE(instance);
    auto e = handle_of<OfxImageEffectHandle>(&instance->effect());
    OfxImageClipHandle clip = nullptr;
    EXPECT_EQ(image_effect_suite()->clipGetHandle(e, "Nope", &clip, nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(image_effect_suite()->clipDefine(e, "Late", nullptr), kOfxStatErrUnsupported);
    OfxParamSetHandle params = nullptr;
    ASSERT_EQ(image_effect_suite()->getParamSet(e, &params), kOfxStatOK);
    OfxParamHandle param = nullptr;
    EXPECT_EQ(parameter_suite()->paramGetHandle(params, "nope", &param, nullptr), kOfxStatErrUnknown);
    EXPECT_EQ(parameter_suite()->paramDefine(params, kOfxParamTypeDouble, "late", nullptr),
              kOfxStatErrUnsupported);
    // Keys: values at a time interpolate between keys.
    ASSERT_EQ(parameter_suite()->paramGetHandle(params, "gain", &param, nullptr), kOfxStatOK);
    // Keys at times 0 and 10 with values 1 and 3 give 2 at time 5, the midpoint.
    ASSERT_EQ(parameter_suite()->paramSetValueAtTime(param, 0.0, 1.0), kOfxStatOK);
    ASSERT_EQ(parameter_suite()->paramSetValueAtTime(param, 10.0, 3.0), kOfxStatOK);
    double v = 0;
    ASSERT_EQ(parameter_suite()->paramGetValueAtTime(param, 5.0, &v), kOfxStatOK);
    EXPECT_EQ(v, 2.0);
    int index = 0;
    // No key lies after time 10, so asking for the next key from there fails and sets the index to
    // -1.
    EXPECT_EQ(parameter_suite()->paramGetKeyIndex(param, 10.0, 1, &index), kOfxStatFailed);
    EXPECT_EQ(index, -1);
}

TEST(Host, SwitchesForCpuCountAbortMemoryAndName)
{
    {
        // Built in place: copying a set whose name was reset trips a false "may be used uninitialized"
        // in some optimisers.
        Host host(Host_Options{.name = std::nullopt});
        // Resetting the name option leaves no name entry in the host's properties at all.
        EXPECT_FALSE(host.properties().has(kOfxPropName));
    }
    {
        Host_Options options;
        // A CPU count of 0 is reported as 0, not raised. Setting cpu_count_fails on the live
        // options makes the next query fail.
        options.cpu_count = 0;
        // With 2, the first two abort queries answer 0 and the third answers 1.
        options.abort_after_queries = 2;
        options.memory_limit_bytes = 100;
        Host host(options);
        unsigned int n = 99;
        ASSERT_EQ(multi_thread_suite()->multiThreadNumCPUs(&n), kOfxStatOK);
        EXPECT_EQ(n, 0u);
        host.options().cpu_count_fails = true;
        EXPECT_EQ(multi_thread_suite()->multiThreadNumCPUs(&n), kOfxStatFailed);

        Effect effect(host, Effect_Kind::instance);
        auto e = handle_of<OfxImageEffectHandle>(&effect);
        EXPECT_EQ(image_effect_suite()->abort(e), 0);
        EXPECT_EQ(image_effect_suite()->abort(e), 0);
        EXPECT_EQ(image_effect_suite()->abort(e), 1);

        OfxImageMemoryHandle a = nullptr, b = nullptr;
        // Of the 100 bytes allowed, 60 are granted here; 41 more would make 101, so that request
        // is refused.
        ASSERT_EQ(image_effect_suite()->imageMemoryAlloc(e, 60, &a), kOfxStatOK);
        EXPECT_EQ(image_effect_suite()->imageMemoryAlloc(nullptr, 41, &b), kOfxStatErrMemory);
        void* p = nullptr;
        ASSERT_EQ(image_effect_suite()->imageMemoryLock(a, &p), kOfxStatOK);
        // Locked image memory is aligned to a multiple of 16 bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Starting and ending an action makes the host check for memory still held and name the
        // action in the violation.
        host.action_started(&effect);
        host.action_ended(&effect, "test action");
        EXPECT_EQ(host.violations(), std::vector<std::string>{"image memory not freed after test action"});
        EXPECT_EQ(image_effect_suite()->imageMemoryFree(a), kOfxStatOK);
        // A second free of the same handle is refused as a bad handle.
        EXPECT_EQ(image_effect_suite()->imageMemoryFree(a), kOfxStatErrBadHandle);
        EXPECT_EQ(host.live_memory_blocks(), 0u);
    }
}

// Covers the host switches for robustness trials: a cancel request, a fill byte, recorded memory
// needs and one refused request chosen by number.
TEST(Host, AidsForRobustnessTrials)
{
    Host_Options options;
    options.fill_byte = 0x5A;
    options.record_memory_needs = true;
    options.memory_limit_bytes = 100;
    Host host(options);
    Effect effect(host, Effect_Kind::instance);
    auto e = handle_of<OfxImageEffectHandle>(&effect);

    // A user's cancel: abort() answers 1 until the request is taken back.
    EXPECT_EQ(image_effect_suite()->abort(e), 0);
    host.request_abort();
    EXPECT_EQ(image_effect_suite()->abort(e), 1);
    host.request_abort(false);
    EXPECT_EQ(image_effect_suite()->abort(e), 0);

    // Image memory comes filled with the fill byte; every request is recorded, the refused one too.
    OfxImageMemoryHandle a = nullptr, b = nullptr;
    ASSERT_EQ(image_effect_suite()->imageMemoryAlloc(e, 60, &a), kOfxStatOK);
    EXPECT_EQ(image_effect_suite()->imageMemoryAlloc(e, 50, &b), kOfxStatErrMemory);
    void* p = nullptr;
    ASSERT_EQ(image_effect_suite()->imageMemoryLock(a, &p), kOfxStatOK);
    EXPECT_EQ(static_cast<unsigned char*>(p)[0], 0x5A);
    EXPECT_EQ(static_cast<unsigned char*>(p)[59], 0x5A);
    // Each need is the total the request would bring the held memory to: 60, then 60 + 50 = 110.
    // The second is over the limit and refused but still recorded.
    EXPECT_EQ(host.memory_needs(), (std::vector<long long>{60, 110}));
    host.forget_memory_needs();
    EXPECT_TRUE(host.memory_needs().empty());
    EXPECT_EQ(image_effect_suite()->imageMemoryFree(a), kOfxStatOK);

    // One chosen request refused, whatever its size.
    EXPECT_EQ(host.memory_requests(), 2);
    // Two requests were made before, so 3 here lets the next request through and refuses the one
    // after it, the fourth overall.
    host.options().refuse_memory_request = 3;
    EXPECT_EQ(image_effect_suite()->imageMemoryAlloc(e, 10, &a), kOfxStatOK);
    EXPECT_EQ(image_effect_suite()->imageMemoryAlloc(e, 10, &b), kOfxStatErrMemory);
    EXPECT_EQ(image_effect_suite()->imageMemoryAlloc(e, 10, &b), kOfxStatOK);
    EXPECT_EQ(host.memory_requests(), 5);
    EXPECT_EQ(image_effect_suite()->imageMemoryFree(a), kOfxStatOK);
    EXPECT_EQ(image_effect_suite()->imageMemoryFree(b), kOfxStatOK);
}

// The output's 16-byte guards and each row's 6 bytes of padding start as the fill byte 0xC3. A
// write by the copy outside the pixels would change them.
TEST(Minimal_Plugin, OutputGuardsAndFailedOutputs)
{
    Host_Options options;
    options.fill_byte = 0xC3;
    Loaded l(options);
    ASSERT_TRUE(l.plugin);
    auto instance = make_instance(l);
    ASSERT_TRUE(instance);
    const OfxRectI bounds{-2, 1, 5, 4};
    instance->connect("Source", gradient(Pixel_Depth::u16, bounds, 0));
    Render_Request request;
    request.depth = Pixel_Depth::u16;
    request.row_padding = 6;
    request.guard_bytes = 16;
    request.keep_failed_output = true;
    std::shared_ptr<Image_Buffer> output;
    ASSERT_EQ(instance->render(request, output), kOfxStatOK);
    ASSERT_TRUE(output);
    // The rows lie between the guards, each followed by its padding; the copy wrote the pixels alone.
    ASSERT_EQ(output->storage.size(), size_t(2 * 16 + 3 * (7 * 8 + 6)));
    EXPECT_EQ(output->origin(), output->storage.data() + 16);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(output->storage[i], 0xC3);
        EXPECT_EQ(output->storage[output->storage.size() - 1 - i], 0xC3);
    }
    // Bytes 56 through 61 of each 62-byte row are its padding.
    for (int row = 0; row < 3; ++row)
        for (int b = 56; b < 62; ++b)
            EXPECT_EQ(output->storage[size_t(16 + row * 62 + b)], 0xC3);
    // Pixel (4, 3) is the last column of the last row, so its bytes end right before the trailing
    // padding and guard.
    EXPECT_EQ(output->get(4, 3, 2), instance->effect().clip("Source")->source->get(4, 3, 2));

    // A failed render hands its output back when asked to.
    instance->param("throw").value = {2.0};
    // keep_failed_output decides whether a failed render still hands back its buffer or leaves the
    // output empty.
    EXPECT_EQ(instance->render(request, output), kOfxStatFailed);
    EXPECT_TRUE(output);
    request.keep_failed_output = false;
    EXPECT_EQ(instance->render(request, output), kOfxStatFailed);
    EXPECT_FALSE(output);

    // An output larger than the host's memory is not rendered.
    l.host.options().memory_limit_bytes = 7 * 3 * 8 - 1;
    instance->param("throw").value = {0.0};
    EXPECT_EQ(instance->render(request, output), kOfxStatErrMemory);
    EXPECT_FALSE(output);
}

} // namespace
} // namespace kv::host

namespace kv::host {
namespace {

// Actions the plug-in does not handle, including a name it does not know, answer
// kOfxStatReplyDefault, and for region of definition the host then applies its own default.
TEST(Minimal_Plugin, UnhandledActionsReplyDefaultAndStaleHandlesFail)
{
    Loaded l;
    ASSERT_TRUE(l.plugin);
    auto instance = make_instance(l);
    ASSERT_TRUE(instance);
    Effect& e = instance->effect();
    for (const char* action :
         {kOfxActionPurgeCaches, kOfxActionSyncPrivateData, kOfxActionBeginInstanceEdit,
          kOfxImageEffectActionIsIdentity, kOfxImageEffectActionBeginSequenceRender, "SomeFutureAction"})
        EXPECT_EQ(l.plugin->call(action, &e, nullptr, nullptr), kOfxStatReplyDefault) << action;
    instance->connect("Source", Image_Buffer::make(Pixel_Depth::u8, {0, 0, 2, 2}));
    OfxRectD rod{};
    EXPECT_EQ(instance->region_of_definition(0, {1, 1}, rod), kOfxStatReplyDefault);
    // With the default, the region of definition is the Source's, 2 pixels wide.
    EXPECT_EQ(rod.x2, 2.0);
    Property_Set preferences;
    EXPECT_EQ(instance->clip_preferences(preferences), kOfxStatReplyDefault);
    // An instance action with a handle the host never gave out is refused, not a crash.
    int bogus = 0;
    // Calls the plug-in's entry point directly with a pointer to a local int as the handle; the
    // plug-in must detect this and answer kOfxStatErrBadHandle.
    EXPECT_EQ(l.plugin->ofx().mainEntry(kOfxImageEffectActionRender, &bogus, nullptr, nullptr),
              kOfxStatErrBadHandle);
    EXPECT_TRUE(l.host.violations().empty());
}

} // namespace
} // namespace kv::host
