#include "refused_formats.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "render_text.h"

namespace kv::render {
namespace {

struct Refused_Format {
    const char* format; // as the library's "input_format_list" names it
    const char* what;
};

constexpr Refused_Format refused[] = {
    {"raw", "a camera's raw files"},
    {"ffmpeg", "movies"},
    {"dicom", "DICOM medical images"},
    {"openvdb", "OpenVDB volumes"},
    {"null", "the image library's made-up images, which no file holds"},
};

// The library's list, without empty entries.
std::vector<std::string> split(const std::string& text, const char* separator)
{
    std::vector<std::string> parts = OIIO::Strutil::splits(text, separator);
    std::erase(parts, std::string());
    return parts;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The format the library's list of extensions gives `extension` ("tif": "tiff"); empty for none.
std::string format_of_extension(const std::string& extension)
{
    for (const std::string& entry : split(OIIO::get_string_attribute("extension_list"), ";")) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const std::vector<std::string> extensions = split(entry.substr(colon + 1), ",");
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            return entry.substr(0, colon);
    }
    return {};
}

// The format of a file whose extension the library does not know: the list's name of the reader that
// takes the file (readers name themselves otherwise: "FFmpeg movie").
std::string format_by_contents(const std::string& path)
{
    const auto reader = OIIO::ImageInput::create(path);
    (void)OIIO::geterror();
    if (!reader) return {};
    for (const Refused_Format& r : refused)
        if (const auto own = OIIO::ImageInput::create(r.format, false);
            own && own->format_name() == reader->format_name())
            return r.format;
    return reader->format_name();
}

// The library's formats that kv-render reads.
std::string read_formats()
{
    std::vector<std::string> read;
    for (const std::string& f : split(OIIO::get_string_attribute("input_format_list"), ","))
        if (std::none_of(std::begin(refused), std::end(refused),
                         [&](const Refused_Format& r) { return f == r.format; }))
            read.push_back(f);
    return join(read);
}

} // namespace

std::string refused_input_format(const std::string& path)
{
    const std::string extension = lower(std::filesystem::path(path).extension().string());
    std::string format = extension.empty() ? std::string() : format_of_extension(extension.substr(1));
    if (format.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return {};
        format = format_by_contents(path);
    }
    for (const Refused_Format& r : refused)
        if (format == r.format)
            return "kv-render does not read " + std::string(r.what) + " (the image library's '" + format +
                   "' format); it reads still images of the library's formats " + read_formats();
    return {};
}

} // namespace kv::render
