/*
 * Stands in for the image-effect, property and multi-thread suites by filling suite tables with
 * static functions that reach the one live Fake_Ofx_Suites through its static `current` pointer.
 * The effect, property-set and parameter-set handles are addresses of file-local integers, so a
 * suite call gets past its handle check only when given one of them. Image memory blocks stay in
 * `blocks_` for the fake's whole lifetime: freeing marks a block and drops its bytes, so tests can
 * still read counts and Block records afterwards. A mutex guards the block list and the abort
 * counter. The constructor swaps the fake into the support layer and the destructor puts the saved
 * pointers back.
 */
#include "fake_ofx_suites.h"

#include <cstring>

#include "ofxs_plugin_factory.h"
#include "ofxs_suites.h"

// This test program registers no plug-in.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace kv::test {

namespace {

// Only the addresses of these matter: they give distinct opaque handles that the suite functions
// compare against.
int effect_token;
int properties_token;
int parameters_token;

OfxImageEffectHandle effect_of_fake()
{
    return reinterpret_cast<OfxImageEffectHandle>(&effect_token);
}

} // namespace

Fake_Ofx_Suites* Fake_Ofx_Suites::current = nullptr;

struct Fake_Suite_Functions {
    // Suite entries are plain function pointers with no user data, so the fake is reached through
    // the pointer the constructor sets.
    static Fake_Ofx_Suites& fake() { return *Fake_Ofx_Suites::current; }

    static OfxStatus get_property_set(OfxImageEffectHandle effect, OfxPropertySetHandle* props)
    {
        if (effect != effect_of_fake()) {
            return kOfxStatErrBadHandle;
        }
        *props = reinterpret_cast<OfxPropertySetHandle>(&properties_token);
        return kOfxStatOK;
    }

    static OfxStatus get_param_set(OfxImageEffectHandle effect, OfxParamSetHandle* params)
    {
        if (effect != effect_of_fake()) {
            return kOfxStatErrBadHandle;
        }
        *params = reinterpret_cast<OfxParamSetHandle>(&parameters_token);
        return kOfxStatOK;
    }

    // Answers only the context property at index 0, and always with the filter context. The buffer
    // is static because the caller keeps the returned char pointer.
    static OfxStatus prop_get_string(OfxPropertySetHandle props, const char* name, int index, char** value)
    {
        static char filter[] = kOfxImageEffectContextFilter;
        if (props != reinterpret_cast<OfxPropertySetHandle>(&properties_token)) {
            return kOfxStatErrBadHandle;
        }
        if (std::strcmp(name, kOfxImageEffectPropContext) != 0) {
            return kOfxStatErrUnknown;
        }
        if (index != 0) {
            return kOfxStatErrBadIndex;
        }
        *value = filter;
        return kOfxStatOK;
    }

    // Counts every query so tests can see how often the render polled for abort; the reply is the
    // `abort_answer` switch.
    static int abort(OfxImageEffectHandle)
    {
        std::lock_guard<std::mutex> guard(fake().mutex_);
        ++fake().abort_queries_;
        return fake().abort_answer;
    }

    // A request above `memory_limit` fails before anything is recorded, so allocations() counts
    // only granted blocks. A zero-byte request still gets one byte, so a lock hands back a real
    // address.
    static OfxStatus memory_alloc(OfxImageEffectHandle owner, std::size_t bytes, OfxImageMemoryHandle* handle)
    {
        std::lock_guard<std::mutex> guard(fake().mutex_);
        if (bytes > fake().memory_limit) {
            return kOfxStatErrMemory;
        }
        auto block = std::make_unique<Fake_Ofx_Suites::Block>();
        block->owner = owner;
        block->bytes = bytes;
        block->data = std::make_unique<std::uint8_t[]>(bytes == 0 ? 1 : bytes);
        *handle = reinterpret_cast<OfxImageMemoryHandle>(block.get());
        fake().blocks_.push_back(std::move(block));
        return kOfxStatOK;
    }

    static OfxStatus memory_free(OfxImageMemoryHandle handle)
    {
        std::lock_guard<std::mutex> guard(fake().mutex_);
        auto* block = reinterpret_cast<Fake_Ofx_Suites::Block*>(handle);
        // A second free of the same block returns ErrBadHandle and changes nothing.
        if (block->freed) {
            return kOfxStatErrBadHandle;
        }
        block->freed = true;
        block->data.reset();
        return kOfxStatOK;
    }

    static OfxStatus memory_lock(OfxImageMemoryHandle handle, void** data)
    {
        std::lock_guard<std::mutex> guard(fake().mutex_);
        auto* block = reinterpret_cast<Fake_Ofx_Suites::Block*>(handle);
        // Locking does not look at `freed`; a freed block hands back null because its buffer was
        // reset.
        ++block->locks;
        *data = block->data.get();
        return kOfxStatOK;
    }

    static OfxStatus memory_unlock(OfxImageMemoryHandle handle)
    {
        std::lock_guard<std::mutex> guard(fake().mutex_);
        auto* block = reinterpret_cast<Fake_Ofx_Suites::Block*>(handle);
        // With `unlock_status` set, the call fails before the lock count changes; the count never
        // drops below zero.
        if (fake().unlock_status != kOfxStatOK) {
            return fake().unlock_status;
        }
        if (block->locks > 0) {
            --block->locks;
        }
        return kOfxStatOK;
    }

    static OfxStatus num_cpus(unsigned int* n)
    {
        *n = fake().cpus;
        return fake().cpu_status;
    }
};

Fake_Ofx_Suites::Fake_Ofx_Suites()
{
    using F = Fake_Suite_Functions;
    // Only the entries the framework calls here are filled; the rest stay null from value
    // initialisation.
    image_effect_.getPropertySet = &F::get_property_set;
    image_effect_.getParamSet = &F::get_param_set;
    image_effect_.abort = &F::abort;
    image_effect_.imageMemoryAlloc = &F::memory_alloc;
    image_effect_.imageMemoryFree = &F::memory_free;
    image_effect_.imageMemoryLock = &F::memory_lock;
    image_effect_.imageMemoryUnlock = &F::memory_unlock;
    property_.propGetString = &F::prop_get_string;
    multi_thread_.multiThreadNumCPUs = &F::num_cpus;

    // The previous pointers are saved before being replaced, so that with one fake at a time the
    // destructor restores exactly what was there.
    auto& suites = OFX::Private::suites();
    saved_image_effect_ = suites.imageEffect;
    saved_property_ = suites.property;
    saved_multi_thread_ = suites.multiThread;
    suites.imageEffect = &image_effect_;
    suites.property = &property_;
    suites.multiThread = &multi_thread_;
    current = this;
}

Fake_Ofx_Suites::~Fake_Ofx_Suites()
{
    auto& suites = OFX::Private::suites();
    suites.imageEffect = saved_image_effect_;
    suites.property = saved_property_;
    suites.multiThread = saved_multi_thread_;
    current = nullptr;
}

OfxImageEffectHandle Fake_Ofx_Suites::effect_handle()
{
    return effect_of_fake();
}

std::int64_t Fake_Ofx_Suites::abort_queries() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return abort_queries_;
}

std::int64_t Fake_Ofx_Suites::allocations() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<std::int64_t>(blocks_.size());
}

// Unlike allocations(), this skips freed blocks: three allocations and one free give 3 and 2.
std::int64_t Fake_Ofx_Suites::live_blocks() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::int64_t n = 0;
    for (const auto& b : blocks_) {
        n += b->freed ? 0 : 1;
    }
    return n;
}

} // namespace kv::test
