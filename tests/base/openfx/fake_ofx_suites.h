#pragma once
// A stand-in for the host side of the OpenFX suites that the render context and the host memory use:
// the image-effect suite (property and parameter sets of one effect instance, abort, image memory),
// the property suite (just enough for an effect instance to be constructed) and the multi-thread
// suite (the CPU count). Constructing a Fake_Ofx_Suites installs it into the support layer in place
// of a loaded host; destroying it puts back what was there. One at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ofx_api.h"
#include "ofxs_image_effect.h"

namespace kv::test {

class Fake_Ofx_Suites {
public:
    Fake_Ofx_Suites();
    ~Fake_Ofx_Suites();
    Fake_Ofx_Suites(const Fake_Ofx_Suites&) = delete;
    Fake_Ofx_Suites& operator=(const Fake_Ofx_Suites&) = delete;

    // The handle of the one effect instance the fake knows.
    OfxImageEffectHandle effect_handle();

    struct Block {
        OfxImageEffectHandle owner = nullptr; // the instance it was allocated for (may be null)
        std::size_t bytes = 0;
        int locks = 0;
        bool freed = false;
        std::unique_ptr<std::uint8_t[]> data;
    };

    // Switches.
    int abort_answer = 0;
    unsigned int cpus = 8;
    OfxStatus cpu_status = kOfxStatOK;
    OfxStatus unlock_status = kOfxStatOK;
    std::size_t memory_limit = static_cast<std::size_t>(-1); // larger requests fail with ErrMemory

    // Records.
    std::int64_t abort_queries() const;
    std::int64_t allocations() const;
    std::int64_t live_blocks() const; // allocated and not freed
    const Block& block(std::size_t i) const { return *blocks_.at(i); }

    static Fake_Ofx_Suites* current;

private:
    friend struct Fake_Suite_Functions;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::int64_t abort_queries_ = 0;
    OfxImageEffectSuiteV1 image_effect_{};
    OfxPropertySuiteV1 property_{};
    OfxMultiThreadSuiteV1 multi_thread_{};
    const OfxImageEffectSuiteV1* saved_image_effect_ = nullptr;
    const OfxPropertySuiteV1* saved_property_ = nullptr;
    const OfxMultiThreadSuiteV1* saved_multi_thread_ = nullptr;
};

// An effect instance on the fake's handle.
class Fake_Effect : public OFX::ImageEffect {
public:
    explicit Fake_Effect(Fake_Ofx_Suites& suites) : OFX::ImageEffect(suites.effect_handle()) {}
    void render(const OFX::RenderArguments&) override {}
};

} // namespace kv::test
