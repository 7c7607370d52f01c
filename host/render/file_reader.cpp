/*
 * Reads integers of either byte order, tables and raw bytes at any offset, each read checked
 * against the size found at opening, through read and decode.
 */
#include "file_reader.h"

namespace kv::render {

File_Reader::File_Reader(const std::string& path) : in_(path, std::ios::binary)
{
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    size_ = static_cast<long long>(in_.tellg());
}

bool File_Reader::unsigned_at(long long at, int bytes, std::uint64_t& v)
{
    unsigned char b[8];
    if (bytes < 1 || bytes > 8 || !read(at, bytes, b)) return false;
    v = decode(b, bytes);
    return true;
}

bool File_Reader::table_at(long long at, int bytes, size_t count, std::vector<std::uint64_t>& values)
{
    raw_.resize(count * static_cast<size_t>(bytes));
    values.resize(count);
    if (!read(at, static_cast<long long>(raw_.size()), raw_.data())) return false;
    for (size_t i = 0; i < count; ++i)
        values[i] = decode(raw_.data() + i * static_cast<size_t>(bytes), bytes);
    return true;
}

bool File_Reader::text_at(long long at, int bytes, std::string& s)
{
    s.assign(static_cast<size_t>(bytes), '\0');
    return read(at, bytes, reinterpret_cast<unsigned char*>(s.data()));
}

bool File_Reader::read(long long at, long long bytes, unsigned char* to)
{
    // Comparing with size_ - bytes keeps at + bytes from overflowing; an unopened file's size of
    // -1 fails every read.
    if (at < 0 || bytes < 0 || at > size_ - bytes) return false;
    // Clears a fail or end-of-file state from the last read, which would otherwise make seekg do
    // nothing.
    in_.clear();
    in_.seekg(at);
    return static_cast<bool>(in_.read(reinterpret_cast<char*>(to), bytes));
}

std::uint64_t File_Reader::decode(const unsigned char* b, int bytes) const
{
    std::uint64_t v = 0;
    // Bytes 01 02 give 0x0102 big-endian and 0x0201 little-endian.
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[big_ ? i : bytes - 1 - i];
    return v;
}

std::string beyond_end(unsigned long long reach, long long size)
{
    return "the file is damaged: its header places image data up to byte " + std::to_string(reach) +
           ", beyond its " + std::to_string(size) + " bytes";
}

} // namespace kv::render
