#pragma once
// Bytes of a file a test makes by hand, appended in either byte order.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace kv::test {

struct Byte_Sink {
    std::string bytes;
    bool big_endian = true;

    void u8(unsigned v) { bytes.push_back(static_cast<char>(v & 0xff)); }
    void u16(unsigned v) { word(v, 2); }
    void u32(std::uint32_t v) { word(v, 4); }
    void f32(float v) { word(std::bit_cast<std::uint32_t>(v), 4); }
    // `text` in a field of `size` bytes, the rest zero.
    void text(const std::string& text, size_t size)
    {
        bytes += text.substr(0, size);
        bytes.append(size - std::min(size, text.size()), '\0');
    }
    void fill(size_t count, unsigned byte) { bytes.append(count, static_cast<char>(byte)); }

private:
    void word(std::uint32_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            u8(v >> (8 * (big_endian ? size - 1 - i : i)));
    }
};

} // namespace kv::test
