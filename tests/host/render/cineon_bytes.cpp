#include "cineon_bytes.h"

#include <cstdint>

#include "byte_sink.h"

namespace kv::test {
namespace {

constexpr std::uint32_t undefined_f32 = 0x7f800000;

// The file information: offsets and lengths.
void file_information(Byte_Sink& s, std::uint32_t data_offset, std::uint32_t file_size)
{
    s.u32(0x802a5fd7); // magic
    s.u32(data_offset);
    s.u32(1024); // generic header
    s.u32(1024); // industry header
    s.u32(0);    // user data
    s.u32(file_size);
    s.text("V4.5", 8);
    s.text("made.cin", 100);
    s.text("2024:01:01", 12);
    s.text("00:00:00", 12);
    s.fill(36, 0);
}

// The image information: one entry for each channel, in red, green and blue printing density, or one
// of black and white.
void image_information(Byte_Sink& s, const Cineon_File& f)
{
    const int channels = f.image.count();
    s.u8(static_cast<unsigned>(f.orientation));
    s.u8(static_cast<unsigned>(channels));
    s.fill(2, 0);
    for (int c = 0; c < 8; ++c) {
        if (c >= channels) {
            s.fill(28, 0xff);
            continue;
        }
        s.u8(0);                                   // universal metric
        s.u8(channels == 1 ? 0 : 1 + unsigned(c)); // B&W, or red, green, blue
        s.u8(static_cast<unsigned>(f.bits));
        s.u8(0);
        s.u32(static_cast<std::uint32_t>(f.image.width));
        s.u32(static_cast<std::uint32_t>(f.image.height));
        s.f32(0); // lowest code
        s.f32(0); // its density
        s.f32(static_cast<float>(largest_code(f.bits)));
        s.f32(2.048f); // its density
    }
    for (int i = 0; i < 8; ++i) // white point and primaries
        s.u32(undefined_f32);
    s.text("", 200); // label
    s.fill(28, 0);
}

// The data format, the origin and the origination: what a reader takes as unset, but the packing.
void data_format_and_origination(Byte_Sink& s, const Cineon_File& f)
{
    s.u8(static_cast<unsigned>(f.interleave));
    s.u8(static_cast<unsigned>(f.packing));
    s.u8(0);  // unsigned
    s.u8(0);  // positive image
    s.u32(0); // no padding after a row
    s.u32(0); // or a channel
    s.fill(20, 0);
    s.u32(0); // x offset
    s.u32(0); // y offset
    s.text("", 100);
    s.text("", 12);
    s.text("", 12);
    s.text("", 64);
    s.text("", 32);
    s.text("", 32);
    s.u32(undefined_f32); // pixel pitches and gamma
    s.u32(undefined_f32);
    s.u32(undefined_f32);
    s.fill(40, 0);
}

// A row's codes in the file's order: pixel by pixel, or channel by channel.
std::vector<unsigned> row_codes(const Cineon_File& f, int y)
{
    const Known_Image& k = f.image;
    std::vector<unsigned> codes;
    for (int outer = 0; outer < (f.interleave == 0 ? k.width : k.count()); ++outer)
        for (int inner = 0; inner < (f.interleave == 0 ? k.count() : k.width); ++inner) {
            const int x = f.interleave == 0 ? outer : inner, c = f.interleave == 0 ? inner : outer;
            codes.push_back(code_of(k.at(x, y, c), f.bits));
        }
    return codes;
}

void row_bytes(Byte_Sink& s, const std::vector<unsigned>& codes, const Cineon_File& f)
{
    if (f.bits == 8) {
        for (unsigned c : codes)
            s.u8(c);
    } else if (f.bits == 16 || f.packing == 3 || f.packing == 4) {
        for (unsigned c : codes)
            s.u16(f.packing == 3 ? c << (16 - f.bits) : c);
    } else if (f.packing == 0) {
        // A bitfield: each sample's bits from the highest, one after another, the row filling whole bytes.
        std::string bits;
        for (unsigned c : codes)
            for (int b = f.bits - 1; b >= 0; --b)
                bits += (c >> b & 1) ? '1' : '0';
        for (size_t i = 0; i < bits.size(); i += 8)
            s.u8(static_cast<unsigned>(std::stoul((bits.substr(i, 8) + "0000000").substr(0, 8), nullptr, 2)));
    } else {
        for (size_t i = 0; i < codes.size(); i += 3) {
            std::uint32_t word = 0;
            for (size_t k = 0; k < 3 && i + k < codes.size(); ++k)
                word |= std::uint32_t(codes[i + k]) << ((f.packing == 5 ? 22 : 20) - 10 * k);
            s.u32(word);
        }
    }
}

} // namespace

std::string cineon_bytes(const Cineon_File& f)
{
    Byte_Sink data;
    data.big_endian = f.big_endian;
    for (int y = 0; y < f.image.height; ++y)
        row_bytes(data, row_codes(f, y), f);
    Byte_Sink s;
    s.big_endian = f.big_endian;
    file_information(s, 2048, static_cast<std::uint32_t>(2048 + data.bytes.size()));
    image_information(s, f);
    data_format_and_origination(s, f);
    s.fill(1024, 0xff); // the industry header, undefined
    return s.bytes + data.bytes;
}

} // namespace kv::test
