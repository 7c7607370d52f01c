/*
 * Tests the copy rules of the CPU memory classes and of the mapped pairs that join a CPU buffer
 * with a device buffer. One-dimensional Heap_Memory skips a copy from its own pointer, copies from
 * foreign buffers, and asserts on negative or oversized counts. Two-dimensional memory accepts
 * only its own pointer. Mapped_Memory and Mapped_Memory_2d copy nothing when both sides are the
 * same buffer, and assert before touching either side when their sizes differ. assert_message
 * turns an expected assertion into its message, so a test can check which rule fired.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_memory.h"
#include "util/assert.h"
#include "util/memory.h"
#include "util/memory_2d.h"

namespace kv {
namespace {

using test::Heap_Memory;

// A 2-D buffer with a pitch no allocator would pick (payload + 3 bytes), so that what the product's
// classes pass on is told apart from the pitch of any particular memory.
class Odd_Pitch_Memory_2d : public Memory_2d_Cpu {
public:
    // Allocates pitch times height bytes: 10 x 3 takes 13 * 3 = 39.
    Odd_Pitch_Memory_2d(std::int64_t width, std::int64_t height)
        : width_(width), height_(height), bytes_(static_cast<std::size_t>((width + 3) * height))
    {}
    std::uint8_t* data() override { return bytes_.data(); }
    std::int64_t width() override { return width_; }
    std::int64_t height() override { return height_; }
    std::int64_t pitch() override { return width_ + 3; }

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<std::uint8_t> bytes_;
};

// Runs f and returns the what() of an Exception_Assert it throws, or "no assertion" when f returns
// normally; other exceptions pass through.
template <class F>
std::string assert_message(F&& f)
{
    try {
        f();
    } catch (const Exception_Assert& e) {
        return e.what();
    }
    return "no assertion";
}

TEST(Memory, CpuCopiesSkipTheirOwnPointerAndCopyForeignOnes)
{
    Heap_Memory memory(16);
    std::uint8_t* own = memory.data();
    memory.copy_from(own, 16); // nothing to do, no overlap trouble
    std::vector<std::uint8_t> src(16), dst(16, 0);
    for (int i = 0; i < 16; ++i) {
        // Multiples of 7 give sixteen distinct bytes, so a missing or shifted byte changes the
        // comparison.
        src[i] = static_cast<std::uint8_t>(i * 7);
    }
    memory.copy_from(src.data(), 16);
    memory.copy_to(dst.data(), 16);
    EXPECT_EQ(src, dst);
}

TEST(Memory, CpuCopiesRefuseNegativeAndOversizedCounts)
{
    Heap_Memory memory(8);
    std::vector<std::uint8_t> outside(32, 0);
    // A negative count fails with the bare "ASSERT()" message rather than a worded one.
    EXPECT_EQ(assert_message([&] { memory.copy_from(outside.data(), -1); }), "ASSERT()");
    EXPECT_EQ(assert_message([&] { memory.copy_to(outside.data(), -1); }), "ASSERT()");
    // Copies larger than the buffer would write past its end.
    EXPECT_THROW(memory.copy_from(outside.data(), 32), Exception_Assert);
    EXPECT_THROW(memory.copy_to(outside.data(), 32), Exception_Assert);
}

TEST(Memory, TwoDimensionalCopiesSupportOnlyTheirOwnPointer)
{
    Odd_Pitch_Memory_2d memory(10, 3);
    // Pitch 13 is this buffer's own width 10 plus 3; copying to and from its own data is accepted.
    memory.copy_from(memory.data(), 10, 3, 13);
    memory.copy_to(memory.data(), 10, 3, 13);
    std::vector<std::uint8_t> foreign(39);
    // Any other pointer reaches the branch that asserts with the implementation message.
    EXPECT_EQ(assert_message([&] { memory.copy_from(foreign.data(), 10, 3, 13); }),
              "found something that needs implementation");
    EXPECT_EQ(assert_message([&] { memory.copy_to(foreign.data(), 10, 3, 13); }),
              "found something that needs implementation");
}

TEST(Memory, MappedPairsOfOneBufferCopyNothing)
{
    auto buffer = std::make_shared<Heap_Memory>(4);
    std::memcpy(buffer->data(), "abcd", 4);
    // The same buffer serves as both the CPU and the device side.
    Mapped_Memory pair(buffer, buffer);
    pair.upload();
    pair.download();
    EXPECT_EQ(pair.cpu_data(), pair.device_data());
    EXPECT_EQ(pair.size(), 4);
    // The contents are unchanged after upload and download.
    EXPECT_EQ(std::memcmp(buffer->data(), "abcd", 4), 0);

    auto buffer_2d = std::make_shared<Odd_Pitch_Memory_2d>(5, 2);
    Mapped_Memory_2d pair_2d(buffer_2d, buffer_2d);
    pair_2d.upload();
    pair_2d.download();
    EXPECT_EQ(pair_2d.width(), 5);
    EXPECT_EQ(pair_2d.height(), 2);
    // Both pitches come from the memory, 5 + 3 = 8, not from the width.
    EXPECT_EQ(pair_2d.cpu_pitch(), 8);
    EXPECT_EQ(pair_2d.device_pitch(), 8);
    EXPECT_EQ(pair_2d.cpu_data(), buffer_2d->data());
}

TEST(Memory, MappedPairsOfDifferentSizesFailBeforeCopying)
{
    const std::string message = "mapped memory only supports same sized memory chunks";
    auto small = std::make_shared<Heap_Memory>(4);
    auto large = std::make_shared<Heap_Memory>(8);
    // Different fill bytes on each side show afterwards that neither side received the other's
    // contents.
    std::memset(large->data(), 1, 8);
    std::memset(small->data(), 2, 4);
    Mapped_Memory pair(small, large);
    EXPECT_EQ(assert_message([&] { pair.upload(); }), message);
    EXPECT_EQ(assert_message([&] { pair.download(); }), message);
    EXPECT_EQ(large->data()[0], 1);
    EXPECT_EQ(small->data()[0], 2);

    auto a = std::make_shared<Odd_Pitch_Memory_2d>(4, 2);
    auto wider = std::make_shared<Odd_Pitch_Memory_2d>(8, 2);
    auto taller = std::make_shared<Odd_Pitch_Memory_2d>(4, 3);
    // Width and height are each compared: a differing width fails on upload, a differing height
    // fails on download.
    EXPECT_EQ(assert_message([&] { Mapped_Memory_2d(a, wider).upload(); }), message);
    EXPECT_EQ(assert_message([&] { Mapped_Memory_2d(a, taller).download(); }), message);
}

} // namespace
} // namespace kv
