#pragma once
// A file's bytes as a test made or found them, and kv-render's refusal to read a file.

#include <string>

namespace kv::test {

std::string bytes_of_file(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// Why kv-render's reading refuses the file at `path`, or empty where it reads it.
std::string read_refusal(const std::string& path);

} // namespace kv::test
