// A Cineon file: a big-endian header of 1024 bytes and an industry header of 1024 left undefined, then
// the pixels top-down, channels interleaved, their 10-bit codes packed three to a 32-bit word from its
// top bit (the two lowest bits unused), each row starting a word.
#include "byte_sink.h"
#include "hand_made_files.h"

#include <cstdint>
#include <fstream>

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
    s.text("table.cin", 100);
    s.text("2024:01:01", 12);
    s.text("00:00:00", 12);
    s.fill(36, 0);
}

// The image information: one entry for each channel, in red, green and blue printing density, or one
// of black and white.
void image_information(Byte_Sink& s, const OIIO::ImageSpec& spec)
{
    s.u8(0); // left to right, top to bottom
    s.u8(static_cast<unsigned>(spec.nchannels));
    s.fill(2, 0);
    for (int c = 0; c < 8; ++c) {
        if (c >= spec.nchannels) {
            s.fill(28, 0xff);
            continue;
        }
        s.u8(0);                               // universal metric
        s.u8(spec.nchannels == 1 ? 0 : 1 + c); // B&W, or red, green, blue
        s.u8(10);                              // bits per sample
        s.u8(0);
        s.u32(static_cast<std::uint32_t>(spec.width));
        s.u32(static_cast<std::uint32_t>(spec.height));
        s.f32(0);      // lowest code
        s.f32(0);      // its density
        s.f32(1023);   // highest code
        s.f32(2.048f); // its density
    }
    for (int i = 0; i < 8; ++i) // white point and primaries
        s.u32(undefined_f32);
    s.text("", 200); // label
    s.fill(28, 0);
}

// The data format, the origin and the origination: what a reader takes as unset, but the packing.
void data_format_and_origination(Byte_Sink& s)
{
    s.u8(0);  // pixels interleaved
    s.u8(5);  // packed into 32-bit words, from the top bit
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

} // namespace

bool write_cineon(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    if ((spec.nchannels != 1 && spec.nchannels != 3) || spec.format != OIIO::TypeDesc::UINT16 ||
        bits_of(spec) != 10)
        return false;
    const auto row_samples = static_cast<size_t>(spec.width * spec.nchannels);
    const size_t row_words = (row_samples + 2) / 3;
    const auto data_bytes = static_cast<std::uint32_t>(row_words * 4 * static_cast<size_t>(spec.height));
    Byte_Sink s;
    file_information(s, 2048, 2048 + data_bytes);
    image_information(s, spec);
    data_format_and_origination(s);
    s.fill(1024, 0xff); // the industry header, undefined
    for (int y = 0; y < spec.height; ++y)
        for (size_t w = 0; w < row_words; ++w) {
            std::uint32_t word = 0;
            for (size_t k = 0; k < 3; ++k) {
                const size_t at = w * 3 + k;
                if (at < row_samples)
                    word |= code_of(values[static_cast<size_t>(y) * row_samples + at], 10) << (22 - 10 * k);
            }
            s.u32(word);
        }
    std::ofstream(path, std::ios::binary) << s.bytes;
    return true;
}

} // namespace kv::test
