/*
 * Tests the lazily allocated buffers in host memory. Constructing a buffer, or asking its size or
 * pitch, asks nothing of the host. The first data() call requests the block once, locked, and
 * caches the pointer. The block is unlocked and freed when the last shared owner goes away. Rows
 * of 2D buffers are padded to a multiple of 128 bytes. Under a Resolve host name, blocks are
 * requested with no instance as owner. Host refusals and sizes that cannot be counted throw
 * std::bad_alloc at first touch, and negative sizes fail an assertion.
 */
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/host_recognition.h"
#include "base/openfx/ofx_memory.h"
#include "fake_ofx_suites.h"
#include "util/assert.h"

namespace kv {
namespace {

using test::Fake_Effect;
using test::Fake_Ofx_Suites;

// Sets the process host-name source for its own lifetime and clears it on destruction, so later
// tests see no host name.
class Host_Name {
public:
    explicit Host_Name(std::string name)
    {
        // The lambda captures its own copy of the name, since the constructor argument goes out of
        // scope.
        set_host_name_source([name] { return std::optional<std::string>(name); });
    }
    ~Host_Name() { set_host_name_source({}); }
};

TEST(Ofx_Memory, UntouchedBuffersTakeNoHostMemory)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    {
        Memory_Cpu_OFX_Lazy one(1000, &effect);
        Memory_2d_Cpu_OFX_Lazy two(100, 10, &effect);
        EXPECT_EQ(one.size(), 1000);
        // A width of 100 already reports a pitch of 128 without touching the memory.
        EXPECT_EQ(two.pitch(), 128);
    }
    {
        // Zero bytes never reach the host, even when touched.
        Memory_Cpu_OFX_Lazy none(0, &effect);
        // A zero height, or a zero width, yields a null pointer instead of a request.
        Memory_2d_Cpu_OFX_Lazy flat(0, 10, &effect);
        Memory_2d_Cpu_OFX_Lazy empty(64, 0, &effect);
        EXPECT_EQ(none.data(), nullptr);
        EXPECT_EQ(flat.data(), nullptr);
        EXPECT_EQ(flat.pitch(), 0);
        EXPECT_EQ(empty.data(), nullptr);
    }
    // None of the buffers above, touched or not, made any request to the host.
    EXPECT_EQ(host.allocations(), 0);
}

TEST(Ofx_Memory, PitchIsRoundedUpTo128AndRequestedOnFirstTouch)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    struct Case {
        std::int64_t width, height, pitch;
    };
    // The pitch is the width rounded up to a multiple of 128: 1 gives 128, 128 stays 128, 129
    // gives 256 and 1000 gives 1024.
    for (const Case c : {Case{1, 5, 128}, Case{128, 2, 128}, Case{129, 3, 256}, Case{1000, 1, 1024}}) {
        Memory_2d_Cpu_OFX_Lazy memory(c.width, c.height, &effect);
        EXPECT_EQ(memory.pitch(), c.pitch);
        EXPECT_EQ(memory.width(), c.width);
        EXPECT_EQ(memory.height(), c.height);
        const auto before = host.allocations();
        std::uint8_t* data = memory.data();
        EXPECT_EQ(memory.data(), data); // cached: one request only
        ASSERT_EQ(host.allocations(), before + 1);
        const auto& block = host.block(static_cast<std::size_t>(before));
        // The block holds pitch × height bytes, for example 256 × 3 = 768 for the 129-wide case.
        EXPECT_EQ(block.bytes, static_cast<std::size_t>(c.pitch * c.height));
        EXPECT_EQ(block.owner, host.effect_handle());
        // The block stays locked once for as long as the buffer holds it.
        EXPECT_EQ(block.locks, 1);
        std::memset(data, 7, block.bytes); // the whole block is ours
    }
    // Each iteration's buffer freed its block when it went out of scope.
    EXPECT_EQ(host.live_blocks(), 0);
}

TEST(Ofx_Memory, BlocksAreUnlockedAndFreedWithTheLastOwner)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    auto memory = std::make_shared<Memory_Cpu_OFX_Lazy>(640, &effect);
    // A second owner of the same object, held through the base Memory type.
    std::shared_ptr<Memory> second = memory;
    memory->data();
    memory.reset();
    EXPECT_EQ(host.live_blocks(), 1);
    // Dropping the first owner leaves the block allocated and locked.
    EXPECT_EQ(host.block(0).locks, 1);
    second.reset();
    EXPECT_EQ(host.live_blocks(), 0);
    // Only the last owner's release unlocks and frees the block.
    EXPECT_EQ(host.block(0).locks, 0);
}

TEST(Ofx_Memory, ResolveGetsMemoryWithoutAnInstance)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    Host_Name resolve("DaVinciResolveLite");
    Memory_Cpu_OFX_Lazy one(10, &effect);
    Memory_2d_Cpu_OFX_Lazy two(10, 2, &effect);
    one.data();
    two.data();
    ASSERT_EQ(host.allocations(), 2);
    // Both blocks carry a null owner rather than the effect handle.
    EXPECT_EQ(host.block(0).owner, nullptr);
    EXPECT_EQ(host.block(1).owner, nullptr);
}

TEST(Ofx_Memory, HostFailuresSurfaceAtFirstTouchAndNeverInDestructors)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    host.memory_limit = 100;
    Memory_2d_Cpu_OFX_Lazy too_big(200, 1, &effect);
    EXPECT_THROW(too_big.data(), std::bad_alloc);
    // 2^40 × 2^40 bytes exceeds 64 bits, so the size is refused before any request is made.
    Memory_2d_Cpu_OFX_Lazy huge(std::int64_t(1) << 40, std::int64_t(1) << 40, &effect);
    EXPECT_THROW(huge.data(), std::bad_alloc); // the byte count does not fit: no wrapped request
    // The largest size_t lifts the limit for the rest of the test.
    host.memory_limit = static_cast<std::size_t>(-1);
    {
        Memory_Cpu_OFX_Lazy memory(16, &effect);
        memory.data();
        // Set while the block is still locked, so the destructor's unlock is the call that fails.
        host.unlock_status = kOfxStatErrBadHandle;
    } // the failing unlock is swallowed, the block still freed
    EXPECT_EQ(host.live_blocks(), 0);
}

TEST(Ofx_Memory, NegativeSizesAreRefused)
{
    Fake_Ofx_Suites host;
    Fake_Effect effect(host);
    try {
        Memory_Cpu_OFX_Lazy memory(-1, &effect);
        FAIL();
    } catch (const Exception_Assert& e) {
        // The condition text is the one reported by the failed assertion.
        EXPECT_EQ(e.condition(), "size >= 0");
    }
    try {
        Memory_2d_Cpu_OFX_Lazy memory(4, -1, &effect);
        FAIL();
    } catch (const Exception_Assert& e) {
        EXPECT_EQ(e.condition(), "width >= 0 && height >= 0");
    }
}

} // namespace
} // namespace kv
