#pragma once
// Pixel types: plain structures of channel values at the positions their layout gives. Kernels are
// templates over these types and reach the channels through the static description below, so one
// kernel body serves every channel type and order.
//
// Every pixel type P provides:
//   P::value_type                 channel value type (unsigned char, unsigned short, float)
//   P::is_gray                    true for one-channel pixels
//   P::has_alpha                  whether an alpha channel is stored
//   P::color_channels             stored colour channels, alpha included (RGB 3, RGBA 4, grey 1)
//   P::extra_channels             channels stored after the colour channels
//   P::channel_count              all stored channels
//   P::white                      the value of full intensity (1, 65535, 255)
//   P::pos_r, pos_g, pos_b, pos_a positions of the channels inside the pixel (RGB types)
//   P::pos_gray                   position of the grey value (grey types)
//   p.channel(i)                  the i-th stored channel in memory order
//   p.r(), g(), b(), a()          colour channels (a() only when alpha is stored)
//   p.gray()                      the grey value of a grey pixel
//   p.extra(k)                    the k-th extra channel (0 .. extra_channels - 1)

#include <cstddef>
#include <cstdint>

namespace kv {

// The processing device every kernel is instantiated for; the only one there is.
struct Cpu_Pixel {};

// Positions (in channels) of red, green, blue and alpha inside an RGB pixel.
template <int R, int G, int B, int A>
struct Rgb_Layout {
    static constexpr int r = R;
    static constexpr int g = G;
    static constexpr int b = B;
    static constexpr int a = A;
};

// Position of the grey value and of alpha inside a grey pixel (alpha is never stored).
template <int G, int A>
struct Gray_Layout {
    static constexpr int gray = G;
    static constexpr int a = A;
};

// Interleaved colour pixel: R, G, B (and A when Alpha) at the layout's positions, then Extra channels.
template <class Layout, class T, bool Alpha, int Extra, int Full>
struct Pixel_Rgb_Aos {
    using layout = Layout;
    using value_type = T;
    static constexpr bool is_gray = false;
    static constexpr bool has_alpha = Alpha;
    static constexpr int color_channels = Alpha ? 4 : 3;
    static constexpr int extra_channels = Extra;
    static constexpr int channel_count = color_channels + Extra;
    static constexpr T white = static_cast<T>(Full);
    static constexpr int pos_r = Layout::r;
    static constexpr int pos_g = Layout::g;
    static constexpr int pos_b = Layout::b;
    static constexpr int pos_a = Layout::a;

    static_assert(Extra >= 0);
    static_assert(pos_r >= 0 && pos_r < color_channels && pos_g >= 0 && pos_g < color_channels &&
                  pos_b >= 0 && pos_b < color_channels);
    static_assert(!Alpha || (pos_a >= 0 && pos_a < color_channels));

    T v[channel_count];

    constexpr T& channel(int i) { return v[i]; }
    constexpr const T& channel(int i) const { return v[i]; }
    constexpr T& r() { return v[pos_r]; }
    constexpr const T& r() const { return v[pos_r]; }
    constexpr T& g() { return v[pos_g]; }
    constexpr const T& g() const { return v[pos_g]; }
    constexpr T& b() { return v[pos_b]; }
    constexpr const T& b() const { return v[pos_b]; }
    constexpr T& a() requires Alpha { return v[pos_a]; }
    constexpr const T& a() const requires Alpha { return v[pos_a]; }
    constexpr T& extra(int k) requires(Extra > 0) { return v[color_channels + k]; }
    constexpr const T& extra(int k) const requires(Extra > 0) { return v[color_channels + k]; }
};

// One-channel pixel: the grey value at the layout's position, then Extra channels.
template <class Layout, class T, bool Alpha, int Extra, int Full>
struct Pixel_Gray_Aos {
    using layout = Layout;
    using value_type = T;
    static constexpr bool is_gray = true;
    static constexpr bool has_alpha = Alpha;
    static constexpr int color_channels = Alpha ? 2 : 1;
    static constexpr int extra_channels = Extra;
    static constexpr int channel_count = color_channels + Extra;
    static constexpr T white = static_cast<T>(Full);
    static constexpr int pos_gray = Layout::gray;
    static constexpr int pos_a = Layout::a;

    static_assert(Extra >= 0);
    static_assert(pos_gray >= 0 && pos_gray < color_channels);
    static_assert(!Alpha || (pos_a >= 0 && pos_a < color_channels));

    T v[channel_count];

    constexpr T& channel(int i) { return v[i]; }
    constexpr const T& channel(int i) const { return v[i]; }
    constexpr T& gray() { return v[pos_gray]; }
    constexpr const T& gray() const { return v[pos_gray]; }
    constexpr T& a() requires Alpha { return v[pos_a]; }
    constexpr const T& a() const requires Alpha { return v[pos_a]; }
    constexpr T& extra(int k) requires(Extra > 0) { return v[color_channels + k]; }
    constexpr const T& extra(int k) const requires(Extra > 0) { return v[color_channels + k]; }
};

// The instances the system uses.
using Layout_Rgba = Rgb_Layout<0, 1, 2, 3>;
// RGBA float: images, working layers, summed-area tables (16 bytes).
using Pixel_Rgba_F32 = Pixel_Rgb_Aos<Layout_Rgba, float, true, 0, 1>;
// RGBA 16-bit host images (8 bytes).
using Pixel_Rgba_U16 = Pixel_Rgb_Aos<Layout_Rgba, unsigned short, true, 0, 65535>;
// RGBA 8-bit host images (4 bytes).
using Pixel_Rgba_U8 = Pixel_Rgb_Aos<Layout_Rgba, unsigned char, true, 0, 255>;
// RGBA float plus one weight channel: the frequency-domain buffers of the convolution (20 bytes).
using Pixel_Rgbaw_F32 = Pixel_Rgb_Aos<Layout_Rgba, float, true, 1, 1>;
// The same 20-byte buffers seen with other channel orders, named by memory order:
// A R G B W (red at 1, green at 2, blue at 3, alpha at 0) ...
using Pixel_Argbw_F32 = Pixel_Rgb_Aos<Rgb_Layout<1, 2, 3, 0>, float, true, 1, 1>;
// ... and B G R A W (red at 2, green at 1, blue at 0, alpha at 3).
using Pixel_Bgraw_F32 = Pixel_Rgb_Aos<Rgb_Layout<2, 1, 0, 3>, float, true, 1, 1>;
// One-channel float: grey iris kernels, masks, grey summed-area tables (4 bytes).
using Pixel_Gray_F32 = Pixel_Gray_Aos<Gray_Layout<0, 1>, float, false, 0, 1>;
// RGB float: the colour value of a colour parameter; no layer uses it (12 bytes).
using Pixel_Rgb_F32 = Pixel_Rgb_Aos<Layout_Rgba, float, false, 0, 1>;

static_assert(sizeof(Pixel_Rgba_F32) == 16);
static_assert(sizeof(Pixel_Rgba_U16) == 8);
static_assert(sizeof(Pixel_Rgba_U8) == 4);
static_assert(sizeof(Pixel_Rgbaw_F32) == 20);
static_assert(sizeof(Pixel_Argbw_F32) == 20);
static_assert(sizeof(Pixel_Bgraw_F32) == 20);
static_assert(sizeof(Pixel_Gray_F32) == 4);
static_assert(sizeof(Pixel_Rgb_F32) == 12);

} // namespace kv
