#pragma once
// The directory of a little-endian TIFF file as its bytes hold it, for tests that rewrite a tag in
// place (a header that claims another size, a far origin).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kv::test {

// The 4-byte value at `at`, as the file stores it; 0 beyond its end.
inline std::uint32_t tiff_u32(const std::string& bytes, size_t at)
{
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// An entry of the first directory: its tag, its type, and where its 12 bytes begin.
struct Tiff_Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    size_t at = 0;
};

// The entries of the first directory; none where the bytes are not a little-endian TIFF.
inline std::vector<Tiff_Entry> tiff_entries(const std::string& bytes)
{
    std::vector<Tiff_Entry> entries;
    if (bytes.size() < 8 || bytes.compare(0, 2, "II") != 0) return entries;
    const size_t directory = tiff_u32(bytes, 4);
    if (directory + 2 > bytes.size()) return entries;
    std::uint16_t count = 0;
    std::memcpy(&count, bytes.data() + directory, 2);
    for (size_t e = 0; e < count && directory + 2 + 12 * (e + 1) <= bytes.size(); ++e) {
        Tiff_Entry entry;
        entry.at = directory + 2 + 12 * e;
        std::memcpy(&entry.tag, bytes.data() + entry.at, 2);
        std::memcpy(&entry.type, bytes.data() + entry.at + 2, 2);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace kv::test
