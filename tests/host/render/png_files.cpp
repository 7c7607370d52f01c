/*
 * Makes PNG files directly with libpng from a Known_Image, as a Png_Layout directs, and reads PNG
 * files back with no transform as a reference. write_png first builds all rows in file form:
 * palette indices or sample codes, packed to the layout's bit depth. It then sets IHDR and the
 * optional PLTE, tRNS and colour chunks, and writes everything in one png_write_png call. read_png
 * records the file's own depth and colour type, lets libpng undo interlacing, and unpacks each
 * sample. Each sample becomes either a normalised value or its palette entry's colour. Both
 * directions catch libpng errors through setjmp.
 */
#include "png_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

namespace kv::test {
namespace {

// The colour type of a layout of `channels`.
int colour_type_of(const Known_Image& image, const Png_Layout& layout)
{
    // The palette flag wins over the channel count. The default case covers 4 channels, and any
    // larger count too.
    if (layout.palette) return PNG_COLOR_TYPE_PALETTE;
    switch (image.count()) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// An ICC profile that holds a header and no tags: a valid profile of the image's colour space (as libpng
// checks it) that describes no conversion.
std::vector<unsigned char> empty_profile(bool grey)
{
    // A 128-byte header plus a tag count at offset 128 that stays zero; the size written at offset
    // 0 must match this length.
    std::vector<unsigned char> p(136, 0);
    const auto put = [&](size_t at, const char* four) {
        for (size_t i = 0; i < 4; ++i)
            p[at + i] = static_cast<unsigned char>(four[i]);
    };
    const auto put32 = [&](size_t at, std::uint32_t v) {
        // ICC fields are big-endian, so the most significant byte goes first.
        for (size_t i = 0; i < 4; ++i)
            p[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put32(0, 136);
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, grey ? "GRAY" : "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    // Each of X, Y and Z is an s15Fixed16 number, in which 0x00010000 is 1.0.
    put32(68, 0x0000f6d6); // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000d32d);
    return p; // no tags (the count at 128 is 0)
}

// A palette of the image's colours in order of first appearance; each pixel's index.
struct Palette {
    std::vector<png_color> colours;
    // Parallel to colours: entry n's alpha code goes to tRNS when the image has alpha.
    std::vector<png_byte> alphas;
    // One palette index per pixel, in row-major order.
    std::vector<unsigned> index;
};

Palette palette_of(const Known_Image& image)
{
    Palette p;
    std::map<std::array<unsigned, 4>, unsigned> found;
    const int alpha = image.alpha();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::array<unsigned, 4> rgba{};
            for (int c = 0; c < 3; ++c)
                rgba[static_cast<size_t>(c)] = code_of(image.at(x, y, c), 8);
            // Without an alpha channel, every colour is keyed as opaque (255).
            rgba[3] = alpha >= 0 ? code_of(image.at(x, y, alpha), 8) : 255;
            // emplace inserts only unseen colours, giving them the next index. A repeated colour
            // gets back the index it was first given.
            auto [at, added] = found.emplace(rgba, static_cast<unsigned>(p.colours.size()));
            if (added) {
                p.colours.push_back({static_cast<png_byte>(rgba[0]), static_cast<png_byte>(rgba[1]),
                                     static_cast<png_byte>(rgba[2])});
                p.alphas.push_back(static_cast<png_byte>(rgba[3]));
            }
            p.index.push_back(at->second);
        }
    return p;
}

// The codes of row `y` packed as the file stores them: samples of fewer than 8 bits from the byte's
// high bits, 16-bit ones high byte first.
std::vector<png_byte> packed_row(const std::vector<unsigned>& codes, int bits)
{
    std::vector<png_byte> row;
    if (bits == 16) {
        for (unsigned c : codes) {
            row.push_back(static_cast<png_byte>(c >> 8));
            row.push_back(static_cast<png_byte>(c & 0xff));
        }
        return row;
    }
    // The byte count is rounded up: 5 two-bit codes are 10 bits, so the row takes 2 bytes, and
    // unused low bits stay 0.
    row.assign((codes.size() * static_cast<size_t>(bits) + 7) / 8, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        const size_t bit = i * static_cast<size_t>(bits);
        // The first code sits in the byte's top bits. With bits=2 and i=1, bit=2, so the shift is
        // 8-2-2=4 and the code lands in bits 5..4.
        row[bit / 8] |= static_cast<png_byte>(codes[i] << (8 - bits - static_cast<int>(bit % 8)));
    }
    return row;
}

// Destroys the libpng structs on every exit, including the early returns of failed ASSERTs. Being
// declared after the file, it is destroyed before the file closes.
struct Png_Write {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Png_Write() { png_destroy_write_struct(&png, &info); }
};

struct Png_Read {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Png_Read() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct File_Closer {
    // unique_ptr calls this only for a non-null FILE, so fclose never sees null.
    void operator()(FILE* f) const { std::fclose(f); }
};

void set_chunks(png_structp png, png_infop info, const Known_Image& image, const Png_Layout& layout,
                const Palette& palette, const std::vector<unsigned char>& profile)
{
    if (layout.palette) {
        png_set_PLTE(png, info, palette.colours.data(), static_cast<int>(palette.colours.size()));
        // Per-entry alphas are written only when the image has an alpha channel; otherwise the
        // palette stays opaque.
        if (image.alpha() >= 0)
            png_set_tRNS(png, info, palette.alphas.data(), static_cast<int>(palette.alphas.size()), nullptr);
    }
    if (!layout.key.empty()) {
        png_color_16 key{};
        // A one-code key is grey and a three-code key is R,G,B. Any other size leaves the key all
        // zero.
        if (layout.key.size() == 1) key.gray = static_cast<png_uint_16>(layout.key[0]);
        if (layout.key.size() == 3) {
            key.red = static_cast<png_uint_16>(layout.key[0]);
            key.green = static_cast<png_uint_16>(layout.key[1]);
            key.blue = static_cast<png_uint_16>(layout.key[2]);
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    switch (layout.colour) {
        case Png_Layout::Colour::none: break;
        case Png_Layout::Colour::gamma:
            png_set_gAMA(png, info, 1 / 1.8);
            png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
            break;
        case Png_Layout::Colour::srgb:
            png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
            break;
        case Png_Layout::Colour::icc:
            png_set_iCCP(png, info, "kv test", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                         static_cast<png_uint_32>(profile.size()));
            break;
    }
}

} // namespace

void write_png(const std::string& path, const Known_Image& image, const Png_Layout& layout)
{
    const Palette palette = layout.palette ? palette_of(image) : Palette{};
    // The palette must fit the index depth. With bits=2, at most 4 colours are allowed; otherwise
    // the test fails and returns here.
    ASSERT_LE(palette.colours.size(), 1u << layout.bits) << path << ": too many colours for the palette";
    // The grey profile is used only for Y or Y,A files written without a palette, because palette
    // files store colour.
    const std::vector<unsigned char> profile = empty_profile(image.count() <= 2 && !layout.palette);
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < image.height; ++y) {
        std::vector<unsigned> codes;
        for (int x = 0; x < image.width; ++x)
            if (layout.palette)
                codes.push_back(palette.index[static_cast<size_t>(y * image.width + x)]);
            else
                for (int c = 0; c < image.count(); ++c)
                    codes.push_back(code_of(image.at(x, y, c), layout.bits));
        rows.push_back(packed_row(codes, layout.bits));
    }
    // These point into `rows`, which must stay unchanged and alive until png_write_png finishes.
    std::vector<png_bytep> row_pointers;
    for (auto& r : rows)
        row_pointers.push_back(r.data());
    std::unique_ptr<FILE, File_Closer> file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file) << path;
    Png_Write w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = png_create_info_struct(w.png);
    ASSERT_TRUE(w.png && w.info);
    bool failed = false;
    // A libpng error jumps back here with a nonzero result, so the write is recorded as failed,
    // not aborted.
    if (setjmp(png_jmpbuf(w.png))) {
        failed = true;
    } else {
        png_init_io(w.png, file.get());
        png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                     static_cast<png_uint_32>(image.height), layout.bits, colour_type_of(image, layout),
                     layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        set_chunks(w.png, w.info, image, layout, palette, profile);
        png_set_rows(w.png, w.info, row_pointers.data());
        // The identity transform is enough because the rows are already in the file's packed form.
        png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
    }
    ASSERT_FALSE(failed) << "libpng could not write " << path;
}

Png_Decoded read_png(const std::string& path)
{
    Png_Decoded d;
    std::unique_ptr<FILE, File_Closer> file(std::fopen(path.c_str(), "rb"));
    // An unopenable file gives the defaults: an empty image, bits 0 and colour type -1.
    if (!file) return d;
    Png_Read r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) return d;
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> pointers;
    // Any libpng error while reading ends here and returns a default, empty Png_Decoded.
    if (setjmp(png_jmpbuf(r.png))) return {};
    png_init_io(r.png, file.get());
    png_read_info(r.png, r.info);
    const int width = static_cast<int>(png_get_image_width(r.png, r.info));
    const int height = static_cast<int>(png_get_image_height(r.png, r.info));
    // Depth and colour type are taken before png_read_update_info, so they are the file's own.
    d.bits = png_get_bit_depth(r.png, r.info);
    d.colour_type = png_get_color_type(r.png, r.info);
    d.has_trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    // Without this call, an Adam7 file would arrive as separate passes, not as whole rows.
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // The row size is read after update_info, so it reflects the de-interlaced output.
    rows.assign(static_cast<size_t>(height), std::vector<png_byte>(png_get_rowbytes(r.png, r.info)));
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_read_image(r.png, pointers.data());
    png_read_end(r.png, nullptr);
    png_colorp colours = nullptr;
    int colour_count = 0;
    png_get_PLTE(r.png, r.info, &colours, &colour_count);
    const bool palette = d.colour_type == PNG_COLOR_TYPE_PALETTE;
    // A palette file stores 1 channel (the index), yet the image gets 3 channels so that it can
    // hold R,G,B.
    const int stored = png_get_channels(r.png, r.info);
    d.image = Known_Image(width, height, channels_for_count(palette ? 3 : stored));
    const double most = largest_code(d.bits);
    for (int y = 0; y < height; ++y) {
        const std::vector<png_byte>& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < stored; ++c) {
                const size_t i = static_cast<size_t>(x * stored + c);
                unsigned code = 0;
                // 16-bit samples are read high byte first. Sub-byte samples are unpacked as
                // packed_row stores them, taking the top bits of each byte first.
                if (d.bits == 16)
                    code = static_cast<unsigned>(row[2 * i] << 8 | row[2 * i + 1]);
                else if (d.bits == 8)
                    code = row[i];
                else
                    code = (row[i * static_cast<size_t>(d.bits) / 8] >>
                            (8 - d.bits - static_cast<int>(i * static_cast<size_t>(d.bits) % 8))) &
                           ((1u << d.bits) - 1);
                if (!palette) {
                    d.image.at(x, y, c) = code / most;
                } else if (static_cast<int>(code) < colour_count) {
                    const png_color& e = colours[code];
                    d.image.at(x, y, 0) = e.red / 255.0;
                    d.image.at(x, y, 1) = e.green / 255.0;
                    d.image.at(x, y, 2) = e.blue / 255.0;
                }
            }
    }
    return d;
}

} // namespace kv::test
