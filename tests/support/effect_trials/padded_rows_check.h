#pragma once
// Rows of any length: the OpenFX contract lets a host hand over images whose rows are padded by any
// number of bytes, so that a row, and even the first pixel, need not lie at an address aligned to the
// channel size. With every input and the output padded by 1, 2 and 13 bytes, stored bottom-up and
// top-down, an effect renders the same pixels, to the bit, as from unpadded rows, and writes nothing
// into the padding or the bytes around the rows. Run under UBSan, the same renders show any read or
// write of a pixel through a misaligned pointer.

#include <memory>
#include <string>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

// The row paddings tried, in bytes: below, at and beyond the 16-bit channel, none a multiple of 4.
inline constexpr int odd_row_paddings[] = {1, 2, 13};

// A float image over `bounds` whose every pixel differs from its neighbours (and, by `seed`, from
// other images'), with some alpha at 0.5: a pixel read from the wrong place shows.
std::shared_ptr<host::Image_Buffer> textured_image(OfxRectI bounds, int seed);

// Renders `instance` (clips connected, parameters set) at `depth` from unpadded rows, then with every
// layout of odd_row_paddings; failures are test failures that name the layout. `host` is the host the
// instance lives in; its row options are restored afterwards.
void expect_same_frame_from_padded_rows(host::Host& host, host::Instance& instance, host::Pixel_Depth depth);

// The same for a user action that reads the inputs (a button press or point move, carried out by
// `act`): from inputs in every padded layout, `state()` (what the action left, e.g. parameter values
// as text) is what it is from unpadded rows.
template <class Act, class State>
void expect_same_action_from_padded_rows(host::Host& host, Act&& act, State&& state)
{
    host::Host_Options& options = host.options();
    const host::Host_Options saved = options;
    act();
    const std::string reference = state();
    for (const bool top_down : {false, true})
        for (const int padding : odd_row_paddings) {
            options.input_row_padding = padding;
            options.negative_row_bytes = top_down;
            act();
            EXPECT_EQ(state(), reference)
                << "inputs padded by " << padding << " bytes" << (top_down ? ", top-down" : "");
        }
    options = saved;
}

} // namespace kv::test
