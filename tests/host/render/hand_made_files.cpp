#include "hand_made_files.h"

#include <algorithm>
#include <cmath>

namespace kv::test {

std::vector<std::pair<std::string, std::string>> hand_made_formats()
{
    return {{"cineon", "cin"}, {"psd", "psd"}, {"dds", "dds"}, {"softimage", "pic"}};
}

Hand_Writer hand_writer(const std::string& format)
{
    if (format == "cineon") return write_cineon;
    if (format == "psd") return write_psd;
    if (format == "dds") return write_dds;
    if (format == "softimage") return write_softimage;
    return nullptr;
}

int bits_of(const OIIO::ImageSpec& spec)
{
    return spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size() * 8));
}

} // namespace kv::test
