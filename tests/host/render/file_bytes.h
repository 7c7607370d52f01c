#pragma once
// The bytes of files the format tests make and decode by hand, and kv-render's word on reading one.
#include <fstream>
#include <iterator>
#include <string>

#include "image_io.h"

namespace kv::test {

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Why kv-render's reading refuses the file at `path`, as a run reads an input; empty where it reads it.
inline std::string refusal(const std::string& path)
{
    render::Image_File_Info info;
    std::string error;
    return render::read_image(render::Image_Source{path, {}, false}, info, error) ? std::string() : error;
}

} // namespace kv::test
