#include "input_formats.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "exr_header_check.h"
#include "file_reader.h"
#include "format_checks.h"

namespace kv::render {
namespace {

// A format kv-render reads: the image library's name of it, as messages name it, and the look at its
// header before the library's reader opens it (none where the reader needs none).
struct Read_Format {
    const char* name;
    const char* shown;
    std::string (*problem)(File_Reader&);
};

constexpr Read_Format read_formats[] = {
    {"openexr", "OpenEXR", nullptr}, // exr_header_check.h, which reads as it goes
    {"tiff", "TIFF", tiff_problem},  {"png", "PNG", png_problem},          {"jpeg", "JPEG", jpeg_problem},
    {"dpx", "DPX", dpx_problem},     {"cineon", "Cineon", cineon_problem}, {"targa", "Targa", targa_problem},
    {"psd", "PSD", psd_problem},     {"hdr", "Radiance HDR", hdr_problem}, {"pnm", "PNM/PFM", pnm_problem},
    {"bmp", "BMP", bmp_problem},     {"sgi", "SGI", sgi_problem},
};

// A format kv-render writes, and the extension messages suggest for it.
struct Written_Format {
    const char* name;
    const char* shown;
};

constexpr Written_Format written_formats[] = {
    {"openexr", "OpenEXR (.exr)"},
    {"tiff", "TIFF (.tif)"},
    {"png", "PNG (.png)"},
    {"jpeg", "JPEG (.jpg)"},
    {"dpx", "DPX (.dpx)"},
    {"targa", "Targa (.tga)"},
    {"hdr", "Radiance HDR (.hdr)"},
    {"pnm", "PNM (.ppm, .pgm)"},
    {"bmp", "BMP (.bmp)"},
    {"sgi", "SGI (.sgi)"},
    {"jpeg2000", "JPEG 2000 (.jp2)"},
};

// "A, B and C".
template <class Format, size_t n>
std::string listed(const Format (&formats)[n])
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += std::string(i == 0 ? "" : i + 1 == n ? " and " : ", ") + formats[i].shown;
    return text;
}

// The first bytes of a file, and its last ones (where a Targa file may say what it is).
struct File_Head {
    std::string first;
    std::string last;
    long long size = 0;

    bool at(size_t offset, std::string_view text) const
    {
        return first.size() >= offset + text.size() &&
               std::string_view(first).substr(offset, text.size()) == text;
    }
    unsigned byte(size_t offset) const
    {
        return offset < first.size() ? static_cast<unsigned char>(first[offset]) : 0u;
    }
    unsigned little16(size_t offset) const { return byte(offset) | byte(offset + 1) << 8; }
};

File_Head head_of(File_Reader& f)
{
    File_Head h;
    h.size = f.size();
    const long long first = std::min<long long>(h.size, 512), last = std::min<long long>(h.size, 18);
    f.text_at(0, static_cast<int>(first), h.first);
    f.text_at(h.size - last, static_cast<int>(last), h.last);
    return h;
}

bool is_space(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A Targa file has no mark at its start: its header must be one (a colour-mapped, true-colour or grey
// image, raw or run-length encoded, of a size and depth the format has), or its footer must say so.
bool looks_like_targa(const File_Head& h)
{
    if (h.last == std::string("TRUEVISION-XFILE.\0", 18)) return true;
    if (h.first.size() < 18) return false;
    const unsigned map_type = h.byte(1), type = h.byte(2), map_bits = h.byte(7), depth = h.byte(16);
    const bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool mapped = type == 1 || type == 9;
    const bool map_fits =
        map_type == 0 || map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32;
    return map_type <= 1 && known_type && (!mapped || map_type == 1) && map_fits && h.little16(12) > 0 &&
           h.little16(14) > 0 && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) &&
           (h.byte(17) & 0xc0) == 0;
}

// An RLA file's header: its windows (left, right, bottom, top, signed and big-endian) in order, then the
// frame, the colour channels' type, the counts of colour, matte and further channels, and the revision
// 0xfffe.
bool looks_like_rla(const File_Head& h)
{
    const auto big16 = [&](size_t offset) {
        return static_cast<std::int16_t>(h.byte(offset) << 8 | h.byte(offset + 1));
    };
    const bool windows =
        big16(0) <= big16(2) && big16(4) <= big16(6) && big16(8) <= big16(10) && big16(12) <= big16(14);
    return h.size >= 740 && windows && big16(26) == -2; // 0xfffe
}

// The brand of an ISO media file (a box "ftyp" after the first box's length), or empty.
std::string media_brand(const File_Head& h)
{
    return h.at(4, "ftyp") ? h.first.substr(8, 4) : std::string();
}

// What the file is, by its first bytes: the name of a format kv-render reads (`format`), else what it
// is where that shows (`what`: "a DICOM image"), else nothing.
void identify(File_Reader& f, const File_Head& h, std::string& format, std::string& what)
{
    const auto is = [&](const char* name) { format = name; };
    if (h.at(0, "\x76\x2f\x31\x01")) return is("openexr");
    if (h.at(0, "II*\0") || h.at(0, std::string_view("MM\0*", 4)) || h.at(0, std::string_view("II+\0", 4)) ||
        h.at(0, std::string_view("MM\0+", 4))) {
        if (tiff_is_camera_raw(f)) {
            what = "a camera's raw file";
            return;
        }
        return is("tiff");
    }
    if (h.at(0, "\x89PNG\r\n\x1a\n")) return is("png");
    if (h.at(0, "\xff\xd8\xff")) return is("jpeg");
    if (h.at(0, "SDPX") || h.at(0, "XPDS")) return is("dpx");
    if (h.at(0, "\x80\x2a\x5f\xd7") || h.at(0, "\xd7\x5f\x2a\x80")) return is("cineon");
    if (h.at(0, std::string_view("8BPS\0\1", 6)) || h.at(0, std::string_view("8BPS\0\2", 6)))
        return is("psd");
    if (h.at(0, "#?RADIANCE") || h.at(0, "#?RGBE")) return is("hdr");
    if (h.byte(0) == 'P' &&
        std::string_view("123456Ff").find(static_cast<char>(h.byte(1))) != std::string_view::npos &&
        is_space(h.byte(2)))
        return is("pnm");
    if (h.at(0, "BM")) {
        const unsigned header = h.little16(14) | h.little16(16) << 16;
        for (unsigned size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (header == size) return is("bmp");
    }
    if (h.at(0, "\x01\xda") && h.byte(2) <= 1 && (h.byte(3) == 1 || h.byte(3) == 2)) return is("sgi");
    // Formats the image library reads and kv-render does not, named for the message.
    const std::string brand = media_brand(h);
    const struct {
        bool found;
        const char* what;
    } others[] = {
        {h.at(128, "DICM"), "a DICOM image"},
        {h.at(0, "DDS "), "a DDS texture"},
        {h.at(0, "GIF87a") || h.at(0, "GIF89a"), "a GIF image"},
        {h.at(0, "RIFF") && h.at(8, "WEBP"), "a WebP image"},
        {h.at(0, std::string_view("\0\0\0\x0cjP  ", 8)) || h.at(0, "\xff\x4f\xff\x51"), "a JPEG 2000 image"},
        {brand == "heic" || brand == "heix" || brand == "hevc" || brand == "mif1" || brand == "msf1" ||
             brand == "avif" || brand == "avis",
         "a HEIF or AVIF image"},
        {brand == "crx " || h.at(0, "FUJIFILMCCD-RAW") || h.at(0, "IIRO") || h.at(0, "IIRS") ||
             h.at(0, "MMOR") || h.at(0, std::string_view("IIU\0", 4)) || h.at(0, "FOVb") ||
             h.at(0, std::string_view("\0MRM", 4)) || h.at(6, "HEAPCCDR"),
         "a camera's raw file"},
        {!brand.empty() || (h.at(0, "RIFF") && h.at(8, "AVI ")) || h.at(0, "\x1a\x45\xdf\xa3") ||
             h.at(0, std::string_view("\0\0\x01\xba", 4)) || h.at(0, std::string_view("\0\0\x01\xb3", 4)),
         "a movie"},
        {h.at(0, "\x53\x80\xf6\x34"), "a Softimage PIC image"},
        {(h.at(0, "FOR4") || h.at(0, "FORM")) && (h.at(8, "CIMG") || h.at(8, "ILBM")), "an IFF image"},
        {h.at(0, "\x2f\x08\x67\xab") || h.at(0, "\xab\x67\x08\x2f"), "a Z depth file"},
        // The image library reads Z depth files compressed so.
        {h.at(0, "\x1f\x8b"), "a gzip-compressed file, such as a compressed Z depth file"},
        {h.at(0, "SIMPLE  ="), "a FITS image"},
        {h.at(0, " BDV"), "an OpenVDB volume"},
        {(h.at(0, std::string_view("\0\0\1\0", 4)) || h.at(0, std::string_view("\0\0\2\0", 4))) &&
             h.little16(4) > 0 && h.byte(9) == 0,
         "an icon file"},
        {h.at(0, "P7\n"), "a PAM image"},
    };
    for (const auto& other : others)
        if (other.found) {
            what = other.what;
            return;
        }
    if (looks_like_targa(h)) return is("targa");
    // An RLA file has no mark at its start, but its revision after the windows and channel counts: looked
    // for after Targa, whose pixels may hold anything there.
    if (looks_like_rla(h)) what = "an RLA image";
}

std::string refusal(const std::string& path, const std::string& what)
{
    const std::filesystem::path p(path);
    const std::string converted = (p.parent_path() / p.stem()).string() + ".exr";
    return "it is " + (what.empty() ? "no image of a format kv-render reads" : what) + "; kv-render reads " +
           listed(read_formats) +
           " files, told apart by their content (oiiotool converts it first: oiiotool '" + path + "' -o '" +
           converted + "')";
}

} // namespace

std::string check_input_file(const std::string& path, Input_Format& format)
{
    format = {};
    File_Reader f(path);
    if (f.size() < 0) return "it cannot be opened";
    const File_Head h = head_of(f);
    std::string found, what;
    identify(f, h, found, what);
    if (found.empty()) return refusal(path, what);
    const auto known = std::find_if(std::begin(read_formats), std::end(read_formats),
                                    [&](const Read_Format& r) { return found == r.name; });
    std::string problem = found == "openexr" ? exr_header_problem(path) : std::string();
    if (problem.empty() && known->problem) problem = known->problem(f);
    if (!problem.empty()) return problem;
    format.name = found;
    // A separated TIFF's inks as stored (ink_channels.h): its reader otherwise turns CMYK into RGB by a
    // formula of its own and names that R, G, B, as if inks. The same setting would leave YCbCr as
    // stored, which is colour only once turned into RGB.
    format.raw_colour = found == "tiff" && !tiff_holds_ycbcr(f);
    return {};
}

bool writes_format(const std::string& format_name)
{
    return std::any_of(std::begin(written_formats), std::end(written_formats),
                       [&](const Written_Format& w) { return format_name == w.name; });
}

std::string unwritten_format_text(const std::string& format_name)
{
    return "kv-render does not write the image library's '" + format_name + "' files; it writes " +
           listed(written_formats) + " files";
}

std::string unknown_extension_text(const std::string& extension)
{
    return (extension.empty() ? std::string("no file extension to choose the image format by")
                              : "unknown image format '" + extension + "'") +
           "; kv-render writes " + listed(written_formats) + " files";
}

} // namespace kv::render
