#pragma once
// What the tests of files made byte by byte share: a scratch folder to save them in.
#include <string>

#include "command_run.h"
#include "test_file_bytes.h"

namespace kv::test {

class Hand_Made_File_Test : public Scratch_Folder_Test {
protected:
    // `bytes` as the file `name` in the test's folder; its path.
    std::string save(const std::string& name, const std::string& bytes)
    {
        const std::string path = file(name);
        write_bytes(path, bytes);
        return path;
    }
};

} // namespace kv::test
