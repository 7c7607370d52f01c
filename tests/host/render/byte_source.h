#pragma once
// Reading the bytes of a file a test decodes by hand: unsigned numbers of either byte order at any
// place, every read past the end failing instead of reading on.
#include <cstdint>
#include <string>

namespace kv::test {

struct Byte_Source {
    const std::string& bytes;
    bool big_endian = true;

    bool has(size_t at, size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
    // The unsigned number of `size` bytes (1 to 4) at `at`, or 0 past the end.
    std::uint32_t number(size_t at, int size) const
    {
        if (!has(at, static_cast<size_t>(size))) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 8 |
                static_cast<unsigned char>(bytes[at + static_cast<size_t>(big_endian ? i : size - 1 - i)]);
        return v;
    }
    std::uint32_t u8(size_t at) const { return number(at, 1); }
    std::uint32_t u16(size_t at) const { return number(at, 2); }
    std::uint32_t u32(size_t at) const { return number(at, 4); }
};

} // namespace kv::test
