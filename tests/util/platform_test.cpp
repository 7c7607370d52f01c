#include "util/platform.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

[[gnu::noinline]] std::vector<void*> capture_here()
{
    std::vector<void*> frames = platform::stack_addresses(8);
    frames.push_back(nullptr); // keeps the call from becoming a tail call
    return frames;
}

// The first address is in the function that asked, not in the wrapper: captured from two call sites,
// frame 0 (inside capture_here) is the same and frame 1 (the call site) differs.
TEST(Platform, StackAddressesStartAtTheCaller)
{
    const std::vector<void*> a = capture_here();
    const std::vector<void*> b = capture_here();
    ASSERT_GE(a.size(), 3u);
    ASSERT_GE(b.size(), 3u);
    EXPECT_LE(platform::stack_addresses(2).size(), 2u);
    EXPECT_EQ(platform::stack_symbol_lines(a).size(), a.size());
#if KV_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer's interception of the capture adds a frame of its own";
#else
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
#endif
}

} // namespace
} // namespace kv
