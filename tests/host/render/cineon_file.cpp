// A Cineon file for the conversion table: 10-bit samples packed three to a 32-bit word (cineon_bytes.h).
#include "cineon_bytes.h"
#include "hand_made_files.h"

#include <fstream>

namespace kv::test {

bool write_cineon(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values)
{
    if ((spec.nchannels != 1 && spec.nchannels != 3) || spec.format != OIIO::TypeDesc::UINT16 ||
        bits_of(spec) != 10)
        return false;
    Cineon_File f;
    f.image = Known_Image(
        spec.width, spec.height,
        spec.nchannels == 1 ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"});
    f.image.values = values;
    std::ofstream(path, std::ios::binary) << cineon_bytes(f);
    return true;
}

} // namespace kv::test
