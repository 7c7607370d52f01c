// The look at a PSD or PSB file before the image library reads it (format_checks.h): its sections must
// lie within the file and its merged image (the part kv-render reads first) must be whole, and colour
// modes the library's reader gets wrong are named.
#include "format_checks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::render {
namespace {

// The header's colour modes.
enum Psd_Mode : std::uint64_t {
    bitmap = 0,
    grey = 1,
    indexed = 2,
    rgb = 3,
    cmyk = 4,
    multichannel = 7,
    duotone = 8,
    lab = 9
};

constexpr std::uint64_t transparency_index_resource = 1047;

// What the header and the sections before the merged image say.
struct Psd_Head {
    bool large = false; // PSB: lengths of layer sections and of compressed rows are wider
    std::uint64_t channels = 0, height = 0, width = 0, depth = 0, mode = 0;
    bool transparency_index = false; // an indexed image's transparent colour is given
    bool merged_alpha = false;       // a negative layer count: the first extra channel is the merged alpha
    bool layers_in_block = false;    // its layers lie in a block of 16- or 32-bit layers
    std::uint64_t image_at = 0;      // the merged image's compression field
};

// Why a colour mode is not read, or empty.
std::string mode_problem(const Psd_Head& h)
{
    // Bitmaps alone have 1 bit, indexed colour 8: the library's reader makes up pixels otherwise.
    if ((h.mode == bitmap) != (h.depth == 1) || (h.mode == indexed && h.depth != 8))
        return "the file is damaged: its header gives colour mode " + std::to_string(h.mode) + " with " +
               std::to_string(h.depth) + "-bit samples, which PSD files do not have";
    if (h.layers_in_block && h.merged_alpha)
        return "its layers, with the transparency of its merged image, lie in a block of " +
               std::to_string(h.depth) +
               "-bit layers, which the image library's PSD reader does not read: it would read the merged "
               "image opaque, matted on white";
    switch (h.mode) {
        case bitmap:
        case rgb: return {};
        case grey:
            return h.merged_alpha && h.channels >= 2
                       ? "it is a grey PSD with transparency, whose alpha the image library's PSD reader "
                         "reads as a second colour channel, and whose grey it leaves matted on white"
                       : std::string();
        case indexed:
            return h.transparency_index
                       ? std::string()
                       : "it is an indexed-colour PSD without a transparent colour, whose palette the image "
                         "library's PSD reader applies wrong";
        case cmyk:
            return "it is a CMYK PSD, whose inks the image library's PSD reader turns into colour without "
                   "its colour profile, and whose transparency it loses (oiiotool reads it the same way: "
                   "convert it to RGB where its profile is known)";
        case multichannel:
            return "it is a multichannel PSD, whose inks the image library's PSD reader reads as colour";
        case duotone: return "it is a duotone PSD, which the image library's PSD reader does not read";
        case lab: return "it is a Lab PSD, which the image library's PSD reader does not read";
        default: return "it is a PSD of colour mode " + std::to_string(h.mode) + ", which is not one PSD has";
    }
}

// Skips an image resource at `at`: its signature, number, name (a Pascal string padded to an even length)
// and data (padded to an even length). Notes a transparent index. False where it runs beyond `end`.
bool skip_resource(File_Reader& f, std::uint64_t& at, std::uint64_t end, Psd_Head& h)
{
    std::uint64_t number = 0, name = 0, size = 0;
    if (at + 7 > end || !f.unsigned_at(static_cast<long long>(at + 4), 2, number) ||
        !f.unsigned_at(static_cast<long long>(at + 6), 1, name))
        return false;
    const std::uint64_t data = at + 6 + (name + 2) / 2 * 2;
    if (data + 4 > end || !f.unsigned_at(static_cast<long long>(data), 4, size)) return false;
    if (number == transparency_index_resource && size >= 2) h.transparency_index = true;
    at = data + 4 + (size + 1) / 2 * 2;
    return at <= end;
}

// Whether the layer count at `at` is negative: the merged image's first extra channel is its alpha.
bool negative_count(File_Reader& f, std::uint64_t at)
{
    std::uint64_t count = 0;
    return f.unsigned_at(static_cast<long long>(at), 2, count) && (count & 0x8000) != 0;
}

// The layer and mask information from `at` to `end`: its layer count, or where the layer information is
// empty, that of a block of 16- or 32-bit layers (Lr16, Lr32) among the blocks after the global mask.
void read_layer_counts(File_Reader& f, std::uint64_t at, std::uint64_t end, Psd_Head& h)
{
    const int wide = h.large ? 8 : 4;
    std::uint64_t info = 0, mask = 0;
    if (at + wide + 2 > end || !f.unsigned_at(static_cast<long long>(at), wide, info)) return;
    if (info >= 2) {
        h.merged_alpha = negative_count(f, at + wide);
        return;
    }
    at += wide + info;
    if (at + 4 > end || !f.unsigned_at(static_cast<long long>(at), 4, mask)) return;
    std::string key;
    for (at += 4 + mask; at + 12 <= end && f.text_at(static_cast<long long>(at + 4), 4, key);) {
        // A PSB gives these blocks 8-byte lengths.
        const bool layer_block = key == "Lr16" || key == "Lr32";
        const int length_bytes =
            h.large && (layer_block || key == "Layr" || key == "LMsk" || key == "Mt16" || key == "Mt32" ||
                        key == "Mtrn" || key == "Alph" || key == "FMsk" || key == "lnk2" || key == "FEid" ||
                        key == "FXid" || key == "PxSD")
                ? 8
                : 4;
        std::uint64_t length = 0;
        if (!f.unsigned_at(static_cast<long long>(at + 8), length_bytes, length)) return;
        const std::uint64_t data = at + 8 + length_bytes;
        if (layer_block && length >= 2) {
            h.layers_in_block = true;
            h.merged_alpha = negative_count(f, data);
            return;
        }
        at = data + (length + 1) / 2 * 2;
    }
}

// Reads the header and walks the sections to the merged image; empty when they lie within the file.
std::string read_head(File_Reader& f, Psd_Head& h)
{
    const std::string ends = "the file is damaged: it ends within its ";
    std::uint64_t version = 0;
    if (!f.unsigned_at(4, 2, version) || !f.unsigned_at(12, 2, h.channels) ||
        !f.unsigned_at(14, 4, h.height) || !f.unsigned_at(18, 4, h.width) || !f.unsigned_at(22, 2, h.depth) ||
        !f.unsigned_at(24, 2, h.mode))
        return ends + "header";
    h.large = version == 2;
    const std::uint64_t most = h.large ? 300000 : 30000;
    if (h.channels < 1 || h.channels > 56 || h.width < 1 || h.width > most || h.height < 1 ||
        h.height > most || (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32))
        return "the file is damaged: its header gives " + std::to_string(h.channels) + " channels of " +
               std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels at " +
               std::to_string(h.depth) + " bits";
    const auto size = static_cast<std::uint64_t>(f.size());
    std::uint64_t at = 26, length = 0;
    if (!f.unsigned_at(static_cast<long long>(at), 4, length) || (at += 4 + length) > size)
        return ends + "colour mode data";
    std::uint64_t resources = 0;
    if (!f.unsigned_at(static_cast<long long>(at), 4, resources) || at + 4 + resources > size)
        return ends + "image resources";
    for (std::uint64_t r = at + 4; r < at + 4 + resources;)
        if (!skip_resource(f, r, at + 4 + resources, h))
            return "the file is damaged: its image resources run beyond their section";
    at += 4 + resources;
    const int wide = h.large ? 8 : 4;
    std::uint64_t layers = 0;
    if (!f.unsigned_at(static_cast<long long>(at), wide, layers) || at + wide + layers > size)
        return ends + "layers";
    read_layer_counts(f, at + wide, at + wide + layers, h);
    h.image_at = at + wide + layers;
    return {};
}

// Why the merged image at `h.image_at` is not whole: raw rows of every channel, or rows compressed by
// PackBits after a table of their lengths.
std::string image_problem(File_Reader& f, const Psd_Head& h)
{
    std::uint64_t compression = 0;
    if (!f.unsigned_at(static_cast<long long>(h.image_at), 2, compression))
        return "the file is damaged: it ends before its merged image";
    if (compression == 2 || compression == 3)
        return "its merged image is compressed by ZIP, which the image library's PSD reader does not read";
    if (compression > 1)
        return "the file is damaged: its merged image's compression is " + std::to_string(compression);
    const std::uint64_t rows = h.channels * h.height, row_bytes = (h.width * h.depth + 7) / 8;
    const std::uint64_t data = h.image_at + 2;
    std::uint64_t reach = data + rows * row_bytes;
    if (compression == 1) {
        const int count_bytes = h.large ? 4 : 2;
        reach = data + rows * count_bytes;
        std::vector<std::uint64_t> lengths;
        // In blocks: a large document's table is long.
        for (std::uint64_t row = 0; row < rows; row += lengths.size()) {
            if (!f.table_at(static_cast<long long>(data + row * count_bytes), count_bytes,
                            static_cast<size_t>(std::min<std::uint64_t>(rows - row, 65536)), lengths))
                return beyond_end(data + rows * count_bytes, f.size());
            for (std::uint64_t l : lengths)
                reach += l;
        }
    }
    return reach > static_cast<std::uint64_t>(f.size()) ? beyond_end(reach, f.size()) : std::string();
}

} // namespace

std::string psd_problem(File_Reader& f)
{
    f.set_big_endian(true);
    Psd_Head h;
    if (std::string why = read_head(f, h); !why.empty()) return why;
    if (std::string why = mode_problem(h); !why.empty()) return why;
    return image_problem(f, h);
}

} // namespace kv::render
