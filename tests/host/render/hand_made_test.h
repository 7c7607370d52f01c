#pragma once
// What the tests of files made byte by byte share: a scratch folder to save them in, and kv-render's
// refusal of one.
#include <fstream>
#include <string>

#include "command_run.h"
#include "image_io.h"

namespace kv::test {

class Hand_Made_File_Test : public Scratch_Folder_Test {
protected:
    // `bytes` as the file `name` in the test's folder; its path.
    std::string save(const std::string& name, const std::string& bytes)
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// Why kv-render's reading refuses `path`; empty where it reads it.
inline std::string refusal(const std::string& path)
{
    render::Image_File_Info info;
    std::string error;
    return render::read_image({path, {}}, info, error) ? std::string() : error;
}

} // namespace kv::test
