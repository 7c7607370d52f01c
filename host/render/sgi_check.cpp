#include "format_checks.h"

namespace kv::render {

std::string sgi_problem(File_Reader&)
{
    return {};
}

} // namespace kv::render
