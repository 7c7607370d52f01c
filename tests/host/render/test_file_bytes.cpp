/*
 * Reads and writes whole files as byte strings, and gives the error text with which kv-render's
 * image reading refuses a file.
 */
#include "test_file_bytes.h"

#include <fstream>
#include <iterator>

#include "image_io.h"

namespace kv::test {

std::string bytes_of_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_refusal(const std::string& path)
{
    render::Image_File_Info info;
    std::string error;
    // Empty text when read_image accepts the file, else the error it reports.
    return render::read_image(render::Image_Source{path, {}, false}, info, error) ? std::string() : error;
}

} // namespace kv::test
