/*
 * Tracks the image memory a render will hold and checks it against limit_. add_input, add_output
 * and add_writing each record an amount, then ask over_limit whether the peak now exceeds the
 * limit. On refusal, a refused input is removed and a refused growth is restored, so the budget is
 * left as it was. peak walks the inputs in the order they were added: each input's reading memory
 * counts only while that input is read, and its image as read plus its copy stay held for every
 * later step.
 */
#include "image_budget.h"

#include <algorithm>
#include <limits>

#include "render_text.h"

namespace kv::render {
namespace {

// a + b, held at the largest count rather than wrapping (a damaged header may claim absurd amounts).
long long plus(long long a, long long b)
{
    long long sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<long long>::max() : sum;
}

} // namespace

long long Image_Budget::peak() const
{
    long long before = 0, peak = 0;
    for (const Input& in : inputs_) {
        // For example, input A (as_read 10, copy 20, reading 15) gives a peak of 0+10+15=25 while
        // it is read, and before becomes 30. Input B (as_read 5, reading 30) then gives
        // 30+5+30=65.
        peak = std::max(peak, plus(plus(before, in.as_read), in.reading));
        before = plus(before, plus(in.as_read, in.copy));
    }
    // After the last input, everything held is joined by the output and both writing buffers.
    return std::max(peak, plus(plus(before, output_), plus(writing_rows_, writing_kept_)));
}

long long Image_Budget::held_while_writing() const
{
    long long held = output_;
    for (const Input& in : inputs_)
        held = plus(held, plus(in.as_read, in.copy));
    return held;
}

long long Image_Budget::writing_memory() const
{
    // The room left for writing once every input and the output are held. This is plain
    // subtraction, not held at a bound.
    return limit_ - held_while_writing();
}

std::string Image_Budget::over_limit(const std::string& what, long long need, const std::string& parts) const
{
    const long long whole = peak();
    if (whole <= limit_) return {};
    // The amount held apart from this need, so the "with the images before" note appears only when
    // earlier amounts exist.
    const long long before = whole - need;
    std::string why = what + " need " + bytes_text(need) + " of image memory";
    if (!parts.empty() || before > 0) {
        why += " (" + parts;
        if (before > 0) why += (parts.empty() ? "" : "; ") + bytes_text(whole) + " with the images before";
        why += ")";
    }
    return why + ", over the limit of " + bytes_text(limit_) + "; --max-image-memory SIZE raises it";
}

std::string Image_Budget::grow(long long& amount, long long bytes, const std::string& what,
                               const std::string& suffix)
{
    const long long was = amount;
    // A slot only grows: a smaller request keeps the larger amount, and amount - was is just the
    // increase, 0 when nothing grows.
    amount = std::max(was, bytes);
    const std::string over = over_limit(what, amount - was, {});
    if (over.empty()) return {};
    // Restored so a refused request leaves no trace.
    amount = was;
    return over + suffix;
}

std::string Image_Budget::add_input(const Image_File_Info& info)
{
    Input in;
    in.as_read = image_bytes(info.width, info.height, info.depth);
    in.copy = image_bytes(info.width, info.height, processing_);
    in.reading = info.reading_bytes;
    inputs_.push_back(in);
    // Its copy or its reading, whichever is larger, comes on top of the image as read.
    const std::string parts =
        bytes_text(in.as_read) + " as read, " +
        (in.reading > in.copy ? bytes_text(in.reading) + " while reading" +
                                    (info.reading.empty() ? "" : " " + info.reading + " at once")
                              : bytes_text(in.copy) + " at " + depth_name(processing_) + " for processing");
    const std::string over = over_limit("its " + dimensions(info.width, info.height) + " pixels",
                                        plus(in.as_read, std::max(in.copy, in.reading)), parts);
    // Removed so a refused input does not count against the inputs added after it.
    if (!over.empty()) inputs_.pop_back();
    return over;
}

std::string Image_Budget::add_writing(const Output_Plan& plan, int width)
{
    if (std::string over = grow(writing_rows_, write_band_bytes(plan, width),
                                "writing the output's rows of " + std::to_string(width) + " pixels");
        !over.empty())
        return over;
    // Without kept channels there is no second band to budget.
    if (plan.kept.empty()) return {};
    return grow(writing_kept_, plan.kept_band_bytes,
                "the Source's other channels (" + channel_names_text(plan.kept) +
                    "), copied into the output a band of " + std::to_string(plan.kept_band_rows) +
                    (plan.kept_band_rows == 1 ? " row" : " rows") + " at a time,",
                "; or name the Source's channels to read (-i FILE:R,G,B,A) to keep no others");
}

std::string Image_Budget::add_output(long long width, long long height)
{
    return grow(output_, image_bytes(width, height, processing_),
                "the output's " + dimensions(width, height) + " pixels at " + depth_name(processing_));
}

} // namespace kv::render
