/*
 * Tests the pixel types, Layer views built from a host Layer_Description, Array_2d's pitched rows
 * and the edge_index rules. layer_from_description turns a description's data pointer and byte
 * stride, which may be negative, into a typed view. It asserts when the rows are not aligned for
 * the pixel's channels. copy_pixels moves pixels between any two descriptions byte for byte. The
 * edge test compares edge_index with reference_edge, which writes the periodic pattern out. It
 * does so for every mode, several widths and indices well outside them.
 */
#include "util/pixel/layer.h"
#include "util/assert.h"
#include "util/pixel/array_2d.h"
#include "util/pixel/edge_mode.h"
#include "util/pixel/pixel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kv {
namespace {

TEST(Pixel, ChannelsSitWhereTheLayoutSays)
{
    Pixel_Argbw_F32 p{};
    p.r() = 1;
    p.g() = 2;
    p.b() = 3;
    p.a() = 4;
    // extra(0) is the W channel after the four colours.
    p.extra(0) = 5;
    EXPECT_EQ(p.v[0], 4); // memory order A R G B W
    EXPECT_EQ(p.v[1], 1);
    EXPECT_EQ(p.v[3], 3);
    EXPECT_EQ(p.v[4], 5);

    Pixel_Bgraw_F32 q{};
    q.r() = 1;
    q.b() = 3;
    EXPECT_EQ(q.v[0], 3); // memory order B G R A W
    EXPECT_EQ(q.v[2], 1);

    static_assert(Pixel_Rgba_U16::white == 65535 && Pixel_Rgba_U8::white == 255 &&
                  Pixel_Rgba_F32::white == 1.0f);
    static_assert(Pixel_Rgb_F32::channel_count == 3 && !Pixel_Rgb_F32::has_alpha);
    static_assert(Pixel_Gray_F32::is_gray && Pixel_Gray_F32::channel_count == 1);
    static_assert(Pixel_Rgbaw_F32::channel_count == 5 && Pixel_Rgbaw_F32::extra_channels == 1);
}

TEST(Layer, HostViewWithNegativeStrideStartsAtTheLastRowInMemory)
{
    // A 3 x 4 host image stored bottom-up: memory row m holds image row 3 - m.
    const int64_t w = 3, h = 4;
    std::vector<Pixel_Rgba_U8> memory(static_cast<size_t>(w * h));
    for (int64_t m = 0; m < h; ++m)
        for (int64_t i = 0; i < w; ++i)
            memory[static_cast<size_t>(m * w + i)] = {
                {static_cast<unsigned char>(m), static_cast<unsigned char>(i), 0, 255}};

    Layer_Description d;
    d.width = w;
    d.height = h;
    d.x = -5;
    d.y = 2;
    d.scale_x = 0.5f;
    d.premultiplied = true;
    // A negative stride of one row's bytes, -(3 * 4) = -12, so image row j + 1 lies one row
    // earlier in memory.
    d.stride = -w * static_cast<int64_t>(sizeof(Pixel_Rgba_U8));
    // data points at the last memory row, 3 * 3 = 9 pixels in, which holds image row 0.
    d.data = memory.data() + (h - 1) * w;
    d.pixel_format = pixel_format_rgba(1);

    const Layer<Pixel_Rgba_U8> layer = layer_from_description<Pixel_Rgba_U8>(d);
    EXPECT_EQ(layer.dim(), (Layer_Dim{3, 4}));
    EXPECT_EQ(layer.x, -5);
    EXPECT_EQ(layer.y, 2);
    EXPECT_EQ(layer.scale_x, 0.5f);
    EXPECT_TRUE(layer.premultiplied);
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i) {
            // Image row j is memory row 3 - j, whose red byte was filled with its memory row
            // number.
            EXPECT_EQ(layer.at(i, j).r(), h - 1 - j);
            EXPECT_EQ(layer.at(i, j).g(), i);
        }
    // The last image row begins at the very start of memory.
    EXPECT_EQ(&layer.at(0, h - 1), memory.data());
}

TEST(Layer, DefaultDescriptionIsNoImage)
{
    const Layer_Description d;
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.scale_x, 1.0f);
    EXPECT_EQ(d.scale_y, 1.0f);
    EXPECT_EQ(d.pixel_aspect, 1.0f);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.stride, 0);
    EXPECT_EQ(d.pixel_format, Pixel_Format());
    // Zero width and height give an empty layer, so no data is read.
    const Layer<Pixel_Gray_F32> layer = layer_from_description<Pixel_Gray_F32>(d);
    EXPECT_TRUE(layer.empty());
}

// A description over `memory`: 5 x 3 RGBA pixels of `channel`-byte channels, the first row in memory
// `offset` bytes in, rows 20 channels plus `padding` bytes long, stored bottom-up when `bottom_up`.
Layer_Description over(std::vector<unsigned char>& memory, std::int64_t channel, std::int64_t offset,
                       std::int64_t padding, bool bottom_up)
{
    // Bytes per row: 5 pixels of 4 channels, then the padding; with 4-byte channels and padding 1
    // that is 81.
    const std::int64_t row_bytes = 20 * channel + padding;
    Layer_Description d;
    d.width = 5;
    d.height = 3;
    d.pixel_format = pixel_format_rgba(channel);
    d.stride = bottom_up ? -row_bytes : row_bytes;
    // Bottom-up data starts at the third row in memory, two row lengths past offset, and the
    // negative stride steps back from there.
    d.data = memory.data() + offset + (bottom_up ? 2 * row_bytes : 0);
    return d;
}

// True when building a typed view asserts; any other exception passes through.
template <class P>
bool typed_view_refused(const Layer_Description& d)
{
    try {
        layer_from_description<P>(d);
    } catch (const Exception_Assert&) {
        return true;
    }
    return false;
}

// Rows of any byte length: a typed view covers them only when every pixel is aligned for its
// channels; copy_pixels moves the pixels between any two layouts byte for byte, padding untouched.
TEST(Layer, RowsNotAlignedToTheChannelSizeAreCopiedNotViewed)
{
    struct Case {
        std::int64_t channel, offset, padding;
        bool aligned;
    };
    // Aligned exactly when both offset and row length are multiples of the channel size. With
    // 4-byte channels, padding 4 gives rows of 84 bytes, which is aligned, while padding 2 gives
    // 82, which is not. Offset 2 misaligns even whole rows. With 1-byte channels any offset and
    // padding align.
    const Case cases[] = {
        {4, 0, 0, true},   {4, 0, 4, true},  {4, 0, 1, false}, {4, 0, 2, false},
        {4, 0, 13, false}, {4, 2, 0, false}, {2, 0, 2, true},  {2, 0, 1, false},
        {2, 0, 13, false}, {2, 1, 0, false}, {1, 0, 1, true},  {1, 3, 13, true},
    };
    for (const Case& c : cases)
        for (const bool bottom_up : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << c.channel << "-byte channels, offset " << c.offset << ", padding " << c.padding
                         << (bottom_up ? ", bottom-up" : ""));
            std::vector<unsigned char> memory(512, 0xC5);
            const Layer_Description d = over(memory, c.channel, c.offset, c.padding, bottom_up);
            EXPECT_EQ(rows_aligned(d), c.aligned);
            // Each channel size picks the RGBA type whose channels are that many bytes wide.
            const bool refused = c.channel == 4   ? typed_view_refused<Pixel_Rgba_F32>(d)
                                 : c.channel == 2 ? typed_view_refused<Pixel_Rgba_U16>(d)
                                                  : typed_view_refused<Pixel_Rgba_U8>(d);
            EXPECT_EQ(refused, !c.aligned);

            // Into an aligned top-down copy and back into a second unaligned image.
            for (std::size_t k = 0; k < memory.size(); ++k)
                memory[k] = static_cast<unsigned char>(k * 7 + 1);
            // Kept to show later that copying out of memory left it unchanged.
            const std::vector<unsigned char> before = memory;
            // 0xC5 marks the bytes that copy_pixels must leave alone in the target images.
            std::vector<unsigned char> aligned_memory(512, 0xC5), back_memory(512, 0xC5);
            // Offset 0 and four channels of padding make every row 24 channels long, a multiple of
            // any channel size, so this middle copy is always aligned.
            const Layer_Description aligned = over(aligned_memory, c.channel, 0, 4 * c.channel, false);
            const Layer_Description back = over(back_memory, c.channel, c.offset, c.padding, bottom_up);
            ASSERT_TRUE(rows_aligned(aligned));
            copy_pixels(d, aligned);
            copy_pixels(aligned, back);
            EXPECT_EQ(memory, before);
            const std::int64_t row = 20 * c.channel + c.padding;
            for (std::int64_t k = 0; k < 512; ++k) {
                const std::int64_t in_rows = k - c.offset;
                // A byte holds a pixel when it lies within the three rows after offset and before
                // the padding at the end of its row. For 4-byte channels with padding 1, each row
                // is 81 bytes and byte 80 is padding. The same bytes hold pixels whether the rows
                // are stored top-down or bottom-up, so the order does not enter.
                const bool pixel = in_rows >= 0 && in_rows < 3 * row && in_rows % row < 20 * c.channel;
                // Pixel bytes came back unchanged through the aligned copy; every other byte still
                // holds the fill.
                EXPECT_EQ(back_memory[size_t(k)], pixel ? before[size_t(k)] : 0xC5) << "byte " << k;
            }
        }
}

TEST(Array_2d, RowsFollowThePitch)
{
    std::vector<Vector_3<float>> storage(4 * 3);
    // 4 * 12 bytes serves as the pitch here, so (2, 1) lands on element 1 * 4 + 2 = 6 although
    // only three of every four elements are used.
    const Array_2d<Vector_3<float>> a{storage.data(), 4 * 12, 3, 3};
    a.at(2, 1) = {1, 2, 3};
    EXPECT_EQ(storage[4 + 2].z, 3);
}

// Reference: write the infinite pattern out and read it.
int64_t reference_edge(int64_t i, int64_t n, Edge_Mode mode)
{
    // Clamp holds the nearest edge index. Mirror reflects with the edge element repeated, period
    // 2n. Repeat wraps with period n. Constant returns i unchanged.
    switch (mode) {
        case Edge_Mode::clamp: return i < 0 ? 0 : (i >= n ? n - 1 : i);
        case Edge_Mode::mirror: { // 0 1 .. n-1 n-1 .. 1 0 | 0 1 ..
            std::vector<int64_t> period;
            for (int64_t k = 0; k < n; ++k)
                period.push_back(k);
            for (int64_t k = n - 1; k >= 0; --k)
                period.push_back(k);
            // C++ % keeps the sign of i, so a negative remainder is moved into [0, 2n): i = -1
            // with n = 4 gives p = 7, and period[7] = 0.
            int64_t p = i % (2 * n);
            if (p < 0) p += 2 * n;
            return period[static_cast<size_t>(p)];
        }
        case Edge_Mode::repeat: {
            int64_t p = i;
            // n must be positive or these loops never end; the test uses only 1, 2, 4 and 7.
            while (p < 0)
                p += n;
            while (p >= n)
                p -= n;
            return p;
        }
        case Edge_Mode::constant: return i;
    }
    return i;
}

TEST(Edge_Mode, MatchesThePatternsForEveryDistance)
{
    // Pins the numeric values of the four modes at 0 to 3.
    static_assert(
        static_cast<uint32_t>(Edge_Mode::clamp) == 0 && static_cast<uint32_t>(Edge_Mode::mirror) == 1 &&
        static_cast<uint32_t>(Edge_Mode::repeat) == 2 && static_cast<uint32_t>(Edge_Mode::constant) == 3);
    for (Edge_Mode mode : {Edge_Mode::clamp, Edge_Mode::mirror, Edge_Mode::repeat, Edge_Mode::constant})
        for (int64_t n : {1, 2, 4, 7})
            for (int64_t i = -30; i <= 30; ++i)
                ASSERT_EQ(edge_index(i, n, mode), reference_edge(i, n, mode))
                    << "mode " << static_cast<int>(mode) << " n " << n << " i " << i;
    // Mirror with four columns: -1, -2, 4, 5 read 0, 1, 3, 2.
    EXPECT_EQ(edge_index(-2, 4, Edge_Mode::mirror), 1);
    // Index 5 with n = 4 is position 5 of the period 0 1 2 3 3 2 1 0, which is 2.
    EXPECT_EQ(edge_index(5, 4, Edge_Mode::mirror), 2);
    EXPECT_EQ(edge_index(-3, 0, Edge_Mode::repeat), -3); // nothing to read: left to the caller
}

} // namespace
} // namespace kv
