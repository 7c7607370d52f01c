/*
 * Lists the layouts, sample types and kv-render formats the tests use, and answers questions about
 * OpenImageIO's own format and extension lists. It also keeps the probed holdings in a cache file,
 * one line per writer. The cache begins with a line naming the library. format_holdings fills a
 * function-local static once per process: it reads the cache when the cache is newer than the test
 * program and its first line matches, and otherwise probes in a temporary folder and writes the
 * cache again.
 */
#include "format_holdings.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "format_probe.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// The library's list, without empty entries.
std::vector<std::string> split(const std::string& text, const char* separator)
{
    // splits keeps the empty piece after a trailing separator, so "0,3," gives "0", "3" and "".
    // The erase drops it, which matters because to_line ends every list with a comma.
    std::vector<std::string> parts = OIIO::Strutil::splits(text, separator);
    std::erase(parts, std::string());
    return parts;
}

// The cache: a line naming the library, then one line for each writer.
std::string library_line()
{
    // Uses both the version number and the list of linked libraries, so a library built
    // differently makes the cache's first line differ and forces a new probe.
    return "OpenImageIO " + std::to_string(OIIO::openimageio_version()) + " " +
           std::string(OIIO::get_string_attribute("library_list"));
}

std::string to_line(const Holdings& h)
{
    // The order of fields here must match the extraction order in from_line. Format and extension
    // are single whitespace-free tokens.
    std::string line = h.format + " " + h.extension + " " + std::to_string(h.by_hand) + " " +
                       std::to_string(h.width) + " " + std::to_string(h.height) + " ";
    // Each layout is written as its enum number plus a comma, so grey then rgba gives "0,3,".
    for (const Layout l : h.layouts)
        line += std::to_string(static_cast<int>(l)) + ",";
    line += " ";
    // A sample is written as its type name, a colon and its bits, so a 10-bit uint16 gives
    // "uint16:10," and a plain float gives "float:0,".
    for (const Sample& s : h.samples)
        line += std::string(s.format.c_str()) + ":" + std::to_string(s.bits) + ",";
    // Seven flags, each as " 1" or " 0", in the same order from_line reads them back.
    for (const bool b : {h.inks, h.views, h.parts, h.levels, h.straight, h.lossy, h.misencodes_alpha})
        line += b ? " 1" : " 0";
    return line;
}

Holdings from_line(const std::string& line)
{
    Holdings h;
    std::istringstream in(line);
    std::string layouts, samples;
    in >> h.format >> h.extension >> h.by_hand >> h.width >> h.height >> layouts >> samples >> h.inks >>
        h.views >> h.parts >> h.levels >> h.straight >> h.lossy >> h.misencodes_alpha;
    for (const std::string& l : split(layouts, ","))
        h.layouts.push_back(static_cast<Layout>(std::stoi(l)));
    for (const std::string& s : split(samples, ",")) {
        const auto colon = s.find(':');
        // The type is rebuilt from its name, and the bits are the number after the colon.
        h.samples.push_back({TypeDesc(s.substr(0, colon).c_str()), std::stoi(s.substr(colon + 1))});
    }
    return h;
}

std::vector<Holdings> cached_or_probed()
{
    const fs::path cache = KV_TABLE_FORMATS_FILE;
    std::error_code ec;
    const auto program = fs::last_write_time(KV_TEST_PROGRAM, ec);
    // The cache is used only if both times can be read and the cache was written after the test
    // program, so a rebuilt program probes again.
    if (!ec && fs::exists(cache) && fs::last_write_time(cache, ec) > program && !ec) {
        std::ifstream in(cache);
        std::string line;
        std::vector<Holdings> all;
        // A first line that differs, or a cache with no writer lines, falls through to probing.
        if (std::getline(in, line) && line == library_line()) {
            while (std::getline(in, line))
                all.push_back(from_line(line));
            if (!all.empty()) return all;
        }
    }
    // The process id keeps the probe files of test programs running at the same time apart.
    const fs::path folder = fs::temp_directory_path() / ("kv_render_formats_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<Holdings> all = probe_all(folder);
    fs::remove_all(folder);
    // Written whole, then renamed: test programs started together may probe together.
    const fs::path written = cache.string() + "." + std::to_string(::getpid());
    {
        std::ofstream out(written);
        out << library_line() << "\n";
        for (const Holdings& h : all)
            out << to_line(h) << "\n";
    }
    // A failed rename only sets ec; the probed result is returned either way.
    fs::rename(written, cache, ec);
    return all;
}

} // namespace

const std::vector<Layout>& all_layouts()
{
    // Holdings::layouts keeps this order, apart from the richest layout that the probe moves to
    // the front.
    static const std::vector<Layout> all = {Layout::grey, Layout::grey_alpha, Layout::rgb, Layout::rgba,
                                            Layout::further};
    return all;
}

std::vector<std::string> channels_of(Layout layout)
{
    switch (layout) {
        case Layout::grey: return {"Y"};
        case Layout::grey_alpha: return {"Y", "A"};
        case Layout::rgb: return {"R", "G", "B"};
        case Layout::rgba: return {"R", "G", "B", "A"};
        case Layout::further: return {"R", "G", "B", "A", "mask"};
    }
    return {};
}

std::string name_of(Layout layout)
{
    switch (layout) {
        case Layout::grey: return "grey";
        case Layout::grey_alpha: return "grey_alpha";
        case Layout::rgb: return "rgb";
        case Layout::rgba: return "rgba";
        case Layout::further: return "rgba_mask";
    }
    return {};
}

const std::vector<Sample>& all_samples()
{
    // The first a format holds is its rows' own: 8 bits, else half (OpenEXR), else float.
    static const std::vector<Sample> all = {
        {TypeDesc::UINT8},      {TypeDesc::HALF},      {TypeDesc::UINT16},   {TypeDesc::FLOAT},
        {TypeDesc::INT8},       {TypeDesc::INT16},     {TypeDesc::UINT32},   {TypeDesc::INT32},
        {TypeDesc::DOUBLE},     {TypeDesc::UINT8, 1},  {TypeDesc::UINT8, 2}, {TypeDesc::UINT8, 4},
        {TypeDesc::UINT16, 10}, {TypeDesc::UINT16, 12}};
    return all;
}

std::string name_of(const Sample& sample)
{
    std::string name = sample.format.c_str();
    // With bits, a suffix is added: UINT16 with 10 bits gives "uint16_10bit".
    if (sample.format == TypeDesc::UINT32 || sample.format == TypeDesc::INT32) name += "32"; // "uint", "int"
    if (sample.bits) name.append("_").append(std::to_string(sample.bits)).append("bit");
    return name;
}

int bits_of(const Sample& sample)
{
    // Without bits, the width of the type is used: HALF is 2 bytes, giving 16; a sample of UINT8
    // with 4 bits gives 4.
    return sample.bits ? sample.bits : static_cast<int>(sample.format.size() * 8);
}

bool Holdings::holds(Layout layout) const
{
    return std::find(layouts.begin(), layouts.end(), layout) != layouts.end();
}

bool Holdings::holds(const Sample& sample) const
{
    return std::find(samples.begin(), samples.end(), sample) != samples.end();
}

const std::vector<std::string>& kv_render_reads()
{
    static const std::vector<std::string> formats = {"openexr", "tiff", "png", "jpeg", "dpx", "cineon",
                                                     "targa",   "psd",  "hdr", "pnm",  "bmp", "sgi"};
    return formats;
}

const std::vector<std::string>& kv_render_writes()
{
    static const std::vector<std::string> formats = {"openexr", "tiff", "png", "jpeg", "dpx",     "targa",
                                                     "hdr",     "pnm",  "bmp", "sgi",  "jpeg2000"};
    return formats;
}

bool straight_by_layout(const std::string& format)
{
    return format == "bmp";
}

const std::vector<Holdings>& format_holdings()
{
    // Initialised once per process, so probing or reading the cache happens at most once.
    static const std::vector<Holdings> all = cached_or_probed();
    return all;
}

std::vector<std::string> library_formats(const char* list)
{
    return split(OIIO::get_string_attribute(list), ",");
}

std::vector<std::string> library_extensions(const std::string& format)
{
    // The entries have the form "format:ext,ext" and are separated by ";". For example,
    // "tiff:tif,tiff" yields {"tif", "tiff"}. A format with no entry yields an empty list.
    for (const std::string& entry : split(OIIO::get_string_attribute("extension_list"), ";"))
        if (const auto colon = entry.find(':'); entry.substr(0, colon) == format)
            return split(entry.substr(colon + 1), ",");
    return {};
}

bool listed(const std::vector<std::string>& formats, const std::string& format)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

} // namespace kv::test
