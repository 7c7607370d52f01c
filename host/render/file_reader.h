#pragma once
// Unsigned integers and text of either byte order at any place in a file, for the looks at a file's
// header that come before the image library opens it (input_formats.h): every read past the file's end
// fails instead of reading on.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kv::render {

class File_Reader {
public:
    explicit File_Reader(const std::string& path);
    // The file's bytes; -1 where it cannot be opened.
    long long size() const { return size_; }
    void set_big_endian(bool big) { big_ = big; }

    // The unsigned integer of `bytes` (1 to 8) at `at`; false past the file's end.
    bool unsigned_at(long long at, int bytes, std::uint64_t& v);
    // `count` values of `bytes` each from `at`.
    bool table_at(long long at, int bytes, size_t count, std::vector<std::uint64_t>& values);
    // `bytes` bytes from `at` as they are.
    bool text_at(long long at, int bytes, std::string& s);

private:
    bool read(long long at, long long bytes, unsigned char* to);
    std::uint64_t decode(const unsigned char* b, int bytes) const;

    std::ifstream in_;
    long long size_ = -1;
    bool big_ = false;
    std::vector<unsigned char> raw_;
};

// "the file is damaged: its header places image data up to byte REACH, beyond its SIZE bytes".
std::string beyond_end(unsigned long long reach, long long size);

} // namespace kv::render
