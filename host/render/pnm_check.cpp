// The look at a PNM or PFM file before kv-render's own reader of them reads it (format_checks.h,
// pnm_file.h): its header, a raw raster within the file, and a PFM scale that leaves its values as
// stored.
#include "format_checks.h"

#include <cmath>
#include <sstream>
#include <string>

#include "pnm_file.h"

namespace kv::render {

std::string pnm_problem(File_Reader& f)
{
    Pnm_Header h;
    if (const std::string problem = read_pnm_header(f, h); !problem.empty()) return problem;
    // Readers differ on a scale other than 1: some multiply the values by it, others keep them as stored.
    if (h.is_float() && std::fabs(h.scale) != 1) {
        std::ostringstream scale;
        scale << std::fabs(h.scale);
        return "its scale is " + scale.str() +
               ", which readers of PFM files take differently (as a factor of its values, or not at all); "
               "kv-render reads PFM files of scale 1 (or -1)";
    }
    const long long reach = h.raster + h.height * h.row_bytes();
    if (!h.plain && reach > f.size()) return beyond_end(static_cast<unsigned long long>(reach), f.size());
    return {};
}

} // namespace kv::render
