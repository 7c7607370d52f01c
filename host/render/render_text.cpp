/*
 * Formats byte counts, lists, pixel sizes, depths and numbers as strings for messages, each from
 * its arguments alone.
 */
#include "render_text.h"

#include <iomanip>
#include <sstream>

namespace kv::render {

std::string bytes_text(long long bytes)
{
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    // Divides by 1024 up to PiB, so a larger count stays in PiB. For example, 1536 gives 1.5 and
    // prints "1.50 KiB", and 10240 prints "10.0 KiB". Counts under 1024, negatives included, print
    // whole.
    while (v >= 1024 && u < 5) {
        v /= 1024;
        ++u;
    }
    std::ostringstream s;
    if (u == 0)
        s << bytes << " bytes";
    else
        s << std::fixed << std::setprecision(v < 10 ? 2 : 1) << v << " " << units[u];
    return s.str();
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : ", ") + x;
    return s;
}

std::string size_text(const host::Image_Buffer& image)
{
    return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
           host::depth_string(image.depth);
}

std::string depth_name(host::Pixel_Depth depth)
{
    // Any depth other than u8 or u16 is named "float".
    return depth == host::Pixel_Depth::u8 ? "8 bits" : depth == host::Pixel_Depth::u16 ? "16 bits" : "float";
}

std::string dimensions(long long width, long long height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string number_text(double value)
{
    std::ostringstream s;
    s << value;
    return s.str();
}

} // namespace kv::render
