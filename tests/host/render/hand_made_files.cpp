/*
 * Lists the formats written by hand with their file extensions, maps a format name to its writer
 * (null for any other name), and gives a spec's bits per sample.
 */
#include "hand_made_files.h"

namespace kv::test {

std::vector<std::pair<std::string, std::string>> hand_made_formats()
{
    return {{"cineon", "cin"}, {"psd", "psd"}};
}

Hand_Writer hand_writer(const std::string& format)
{
    if (format == "cineon") return write_cineon;
    if (format == "psd") return write_psd;
    return nullptr;
}

int bits_of(const OIIO::ImageSpec& spec)
{
    return spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size() * 8));
}

} // namespace kv::test
