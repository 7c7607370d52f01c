#include "refused_files.h"

#include <cstdint>
#include <vector>

#include "byte_sink.h"

namespace kv::test {
namespace {

// A pixel's R, G, B and A as 8-bit codes.
struct Rgba8 {
    unsigned r, g, b, a;
};

Rgba8 rgba8(const Known_Image& image, int x, int y)
{
    return {code_of(image.at(x, y, 0), 8), code_of(image.at(x, y, 1), 8), code_of(image.at(x, y, 2), 8),
            image.alpha() < 0 ? 255u : code_of(image.at(x, y, image.alpha()), 8)};
}

// A DDS header: the magic, the header of 124 bytes and its pixel format of 32.
void dds_header(Byte_Sink& s, const Known_Image& image, Dds_Coding coding)
{
    const bool blocks = coding != Dds_Coding::bgra;
    const auto block_count = static_cast<std::uint32_t>(((image.width + 3) / 4) * ((image.height + 3) / 4));
    s.text("DDS ", 4);
    s.u32(124);
    // Caps, height, width and pixel format; a pitch for rows, a linear size for blocks.
    s.u32(0x1 | 0x2 | 0x4 | 0x1000 | (blocks ? 0x80000 : 0x8));
    s.u32(static_cast<std::uint32_t>(image.height));
    s.u32(static_cast<std::uint32_t>(image.width));
    s.u32(blocks ? block_count * 16 : static_cast<std::uint32_t>(image.width * 4));
    s.u32(0); // depth
    s.u32(0); // MIP levels
    s.fill(44, 0);
    s.u32(32);
    if (blocks) {
        s.u32(0x4); // a FourCC
        s.text(coding == Dds_Coding::dxt4 ? "DXT4" : "DXT5", 4);
        s.fill(20, 0);
    } else {
        s.u32(0x40 | 0x1); // RGB, with alpha
        s.u32(0);
        s.u32(32);
        for (const std::uint32_t mask : {0xff0000u, 0xff00u, 0xffu, 0xff000000u})
            s.u32(mask);
    }
    s.u32(0x1000); // a texture
    s.fill(16, 0);
}

// One block of 4x4 pixels of one colour and alpha (the pixel at its corner): alpha's two ends and its
// 3-bit indices (all 0), then colour's two ends in 5, 6 and 5 bits and its 2-bit indices (all 0).
void dds_block(Byte_Sink& s, Rgba8 p, bool premultiplied)
{
    if (premultiplied) {
        p.r = (p.r * p.a + 127) / 255;
        p.g = (p.g * p.a + 127) / 255;
        p.b = (p.b * p.a + 127) / 255;
    }
    s.u8(p.a);
    s.u8(p.a);
    s.fill(6, 0);
    const unsigned colour = (p.r >> 3) << 11 | (p.g >> 2) << 5 | p.b >> 3;
    s.u16(colour);
    s.u16(colour);
    s.fill(4, 0);
}

// A Softimage PIC packet's pixels of one row: its channels of each pixel, as they are or in runs of up
// to 255 equal pixels, each a count and the pixel.
void pic_row(Byte_Sink& s, const Known_Image& image, int y, const std::vector<int>& channels,
             Pic_Coding coding)
{
    const auto pixel = [&](int x) {
        std::vector<unsigned> codes;
        const Rgba8 p = rgba8(image, x, y);
        for (const int c : channels)
            codes.push_back(c == 0 ? p.r : c == 1 ? p.g : c == 2 ? p.b : p.a);
        return codes;
    };
    for (int x = 0; x < image.width;) {
        int run = 1;
        while (coding == Pic_Coding::run_length && x + run < image.width && run < 255 &&
               pixel(x + run) == pixel(x))
            ++run;
        if (coding == Pic_Coding::run_length) s.u8(static_cast<unsigned>(run));
        for (const unsigned code : pixel(x))
            s.u8(code);
        x += run;
    }
}

// A DICOM element in explicit VR little endian: its tag, its value representation, its length (of 4
// bytes after 2 reserved ones for OB) and its value, padded to an even length.
void dicom_element(Byte_Sink& s, unsigned group, unsigned element, const char* vr, std::string value)
{
    if (value.size() % 2) value.push_back(vr == std::string("UI") || vr == std::string("OB") ? '\0' : ' ');
    s.u16(group);
    s.u16(element);
    s.text(vr, 2);
    if (vr == std::string("OB")) {
        s.u16(0);
        s.u32(static_cast<std::uint32_t>(value.size()));
    } else {
        s.u16(static_cast<unsigned>(value.size()));
    }
    s.bytes += value;
}

std::string little16(unsigned v)
{
    Byte_Sink s;
    s.big_endian = false;
    s.u16(v);
    return s.bytes;
}

// An ISO media box: its length, its type and what it holds.
std::string media_box(const std::string& type, const std::string& body)
{
    Byte_Sink s;
    s.u32(static_cast<std::uint32_t>(8 + body.size()));
    s.text(type, 4);
    return s.bytes + body;
}

} // namespace

std::string dds_bytes(const Known_Image& image, Dds_Coding coding)
{
    Byte_Sink s;
    s.big_endian = false;
    dds_header(s, image, coding);
    if (coding == Dds_Coding::bgra) {
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Rgba8 p = rgba8(image, x, y);
                for (const unsigned code : {p.b, p.g, p.r, p.a})
                    s.u8(code);
            }
        return s.bytes;
    }
    const int across = (image.width + 3) / 4;
    for (int by = 0; by < (image.height + 3) / 4; ++by)
        for (int bx = 0; bx < across; ++bx) {
            Rgba8 p = rgba8(image, bx * 4, by * 4);
            if ((by * across + bx) % 3 == 0) p.a = 0;
            dds_block(s, p, coding == Dds_Coding::dxt4);
        }
    return s.bytes;
}

std::string softimage_bytes(const Known_Image& image, Pic_Coding coding)
{
    Byte_Sink s;
    s.u32(0x5380f634);
    s.f32(3.71f);
    s.text("", 80);
    s.text("PICT", 4);
    s.u16(static_cast<unsigned>(image.width));
    s.u16(static_cast<unsigned>(image.height));
    s.f32(1); // pixel aspect
    s.u16(3); // a whole frame
    s.u16(0);
    // Packets: chained, bits, coding (0 as they are, 1 pure run-length), channels (red 0x80, green 0x40,
    // blue 0x20, alpha 0x10).
    const unsigned coded = coding == Pic_Coding::run_length ? 1 : 0;
    for (const unsigned channels : {0xe0u, 0x10u}) {
        s.u8(channels == 0xe0 ? 1 : 0);
        s.u8(8);
        s.u8(coded);
        s.u8(channels);
    }
    for (int y = 0; y < image.height; ++y) {
        pic_row(s, image, y, {0, 1, 2}, coding);
        pic_row(s, image, y, {3}, coding);
    }
    return s.bytes;
}

std::string icon_bytes(const Known_Image& image)
{
    const int w = image.width, h = image.height, mask_row = (w + 31) / 32 * 4;
    const auto pixels = static_cast<std::uint32_t>(w * h * 4),
               mask = static_cast<std::uint32_t>(mask_row * h);
    Byte_Sink s;
    s.big_endian = false;
    s.u16(0); // an icon file of one image
    s.u16(1);
    s.u16(1);
    s.u8(static_cast<unsigned>(w));
    s.u8(static_cast<unsigned>(h));
    s.u8(0); // no palette
    s.u8(0);
    s.u16(1);  // planes
    s.u16(32); // bits per pixel
    s.u32(40 + pixels + mask);
    s.u32(22);
    // Its bitmap's header: twice the height, for the image and its mask.
    for (const std::uint32_t v : {40u, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(2 * h)})
        s.u32(v);
    s.u16(1);
    s.u16(32);
    for (const std::uint32_t v : {0u, pixels, 0u, 0u, 0u, 0u})
        s.u32(v);
    // Rows bottom-up: blue, green, red and straight alpha; then the mask, 1 where alpha is 0.
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const Rgba8 p = rgba8(image, x, y);
            for (const unsigned code : {p.b, p.g, p.r, p.a})
                s.u8(code);
        }
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(mask_row), '\0');
        for (int x = 0; x < w; ++x)
            if (rgba8(image, x, y).a == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        s.bytes += row;
    }
    return s.bytes;
}

std::string dicom_bytes(const Known_Image& image)
{
    const std::string secondary_capture = "1.2.840.10008.5.1.4.1.1.7", instance = "1.2.826.0.1.3680043.2.1";
    Byte_Sink meta;
    meta.big_endian = false;
    dicom_element(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    dicom_element(meta, 0x0002, 0x0002, "UI", secondary_capture);
    dicom_element(meta, 0x0002, 0x0003, "UI", instance);
    dicom_element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1"); // explicit VR little endian
    Byte_Sink s;
    s.big_endian = false;
    s.fill(128, 0);
    s.text("DICM", 4);
    Byte_Sink length;
    length.big_endian = false;
    length.u32(static_cast<std::uint32_t>(meta.bytes.size()));
    dicom_element(s, 0x0002, 0x0000, "UL", length.bytes);
    s.bytes += meta.bytes;
    dicom_element(s, 0x0008, 0x0016, "UI", secondary_capture);
    dicom_element(s, 0x0008, 0x0018, "UI", instance);
    dicom_element(s, 0x0028, 0x0002, "US", little16(3));
    dicom_element(s, 0x0028, 0x0004, "CS", "RGB");
    dicom_element(s, 0x0028, 0x0006, "US", little16(0)); // interleaved
    dicom_element(s, 0x0028, 0x0010, "US", little16(static_cast<unsigned>(image.height)));
    dicom_element(s, 0x0028, 0x0011, "US", little16(static_cast<unsigned>(image.width)));
    dicom_element(s, 0x0028, 0x0100, "US", little16(8));
    dicom_element(s, 0x0028, 0x0101, "US", little16(8));
    dicom_element(s, 0x0028, 0x0102, "US", little16(7));
    dicom_element(s, 0x0028, 0x0103, "US", little16(0));
    std::string pixels;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgba8 p = rgba8(image, x, y);
            for (const unsigned code : {p.r, p.g, p.b})
                pixels.push_back(static_cast<char>(code));
        }
    dicom_element(s, 0x7fe0, 0x0010, "OB", pixels);
    return s.bytes;
}

std::string camera_raw_bytes(int width, int height)
{
    const std::string model = "kv test camera";
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value;
    };
    constexpr unsigned short_type = 3, long_type = 4, byte_type = 1, text_type = 2;
    const unsigned entries = 14;
    const std::uint32_t model_at = 8 + 2 + entries * 12 + 4,
                        pixels_at = model_at + static_cast<std::uint32_t>(model.size() + 2);
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const Entry directory[] = {
        {254, long_type, 1, 0},               // the full image
        {256, long_type, 1, w},               // width
        {257, long_type, 1, h},               // height
        {258, short_type, 1, 16},             // bits per sample
        {259, short_type, 1, 1},              // uncompressed
        {262, short_type, 1, 32803},          // a colour filter array: the sensor's mosaic
        {273, long_type, 1, pixels_at},       // the strip
        {277, short_type, 1, 1},              // samples per pixel
        {278, long_type, 1, h},               // rows per strip
        {279, long_type, 1, w * h * 2},       // its bytes
        {33421, short_type, 2, 2 | 2u << 16}, // the mosaic repeats every 2 x 2 pixels
        {33422, byte_type, 4, 0x02010100},    // red, green / green, blue
        {50706, byte_type, 4, 0x00000401},    // DNG 1.4.0.0
        {50708, text_type, static_cast<std::uint32_t>(model.size() + 1), model_at}, // the camera's name
    };
    Byte_Sink s;
    s.big_endian = false;
    s.text("II*", 4);
    s.u32(8);
    s.u16(entries);
    for (const Entry& e : directory) {
        s.u16(e.tag);
        s.u16(e.type);
        s.u32(e.count);
        s.u32(e.value);
    }
    s.u32(0);
    s.text(model, model.size() + 2);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            s.u16((x * 997 + y * 4099) % 4096);
    return s.bytes;
}

std::string movie_bytes()
{
    return media_box("ftyp", std::string("isom\0\0\2\0isommp41", 16)) + media_box("free", "") +
           media_box("mdat", "");
}

std::string heif_bytes()
{
    // A meta box (version and flags 0) holding a handler box of pictures.
    const std::string handler = media_box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0'));
    return media_box("ftyp", std::string("heic\0\0\0\0mif1heic", 16)) +
           media_box("meta", std::string(4, '\0') + handler);
}

std::string openvdb_bytes()
{
    Byte_Sink s;
    s.big_endian = false;
    s.text(" BDV", 8); // its magic number, a 64-bit 0x56444220
    s.u32(224);        // the file's version
    s.u32(10);         // the library's major and minor versions
    s.u32(0);
    s.u8(1); // grids are found by offsets
    s.text("00000000-0000-4000-8000-000000000000", 36);
    s.u32(0); // no metadata
    s.u32(0); // no grids
    return s.bytes;
}

const Known_Image& refused_picture()
{
    static const Known_Image image = known_pattern(47, 61, {"R", "G", "B", "A"}, 8);
    return image;
}

} // namespace kv::test
