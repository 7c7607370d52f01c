#include "format_checks.h"

namespace kv::render {

std::string bmp_problem(File_Reader&)
{
    return {};
}

} // namespace kv::render
