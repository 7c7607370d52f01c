#pragma once
// Abort_Pacer: asks the render context whether to stop once every `budget` units of work (pixels
// visited, list entries or levels walked), so that a stage whose rows can be very long (irises
// thousands of pixels wide, frames tens of thousands of pixels across) still answers a cancel
// within a bounded stretch of work, while small work asks no more often than before. The check throws
// Exception_Abort as Render_Context::check_abort does.

#include <cstdint>

#include "util/render_context.h"

namespace kv {

// About a millisecond of the tile passes' work in a release build.
inline constexpr std::int64_t abort_pacer_budget = std::int64_t(1) << 18;

class Abort_Pacer {
public:
    explicit Abort_Pacer(const Render_Context& render_context, std::int64_t budget = abort_pacer_budget)
        : render_context_(render_context), budget_(budget), left_(budget)
    {}

    void spend(std::int64_t units)
    {
        left_ -= units;
        if (left_ <= 0) {
            left_ = budget_;
            render_context_.check_abort();
        }
    }

private:
    const Render_Context& render_context_;
    std::int64_t budget_;
    std::int64_t left_;
};

} // namespace kv
