// TIFF files made and decoded with libtiff; see tiff_files.h.
#include "tiff_files.h"

#include <gtest/gtest.h>

#include <Imath/half.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kv::test {
namespace {

// Lets a unique_ptr close the libtiff handle with TIFFClose on every way out, including the early
// return of a failed ASSERT.
struct Tiff_Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff_File = std::unique_ptr<TIFF, Tiff_Closer>;

// The samples of the photometric's own colour: the rest are ExtraSamples.
int colour_samples(int photometric)
{
    // Photometrics not listed, such as min-is-black, min-is-white and palette, have one colour
    // sample.
    return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ? 3
           : photometric == PHOTOMETRIC_SEPARATED                             ? 4
                                                                              : 1;
}

int photometric_of(const Known_Image& k, const Tiff_Layout& l)
{
    // A layout photometric of −1 picks min-is-black for one or two channels and RGB for three or
    // more.
    return l.photometric >= 0 ? l.photometric : k.count() <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
}

// Rows of samples, each from a byte of its own: whole bytes in the machine's order (libtiff puts them
// in the file's), fewer bits packed from each byte's top bit.
class Row_Packer {
public:
    explicit Row_Packer(int bits) : bits_(bits) {}
    void sample(std::uint64_t code)
    {
        // Example: a 16-bit code 0x1234 is pushed as 0x34, then 0x12.
        if (bits_ % 8 == 0) {
            for (int b = 0; b < bits_ / 8; ++b) // little-endian machine order
                bytes.push_back(static_cast<unsigned char>(code >> (8 * b)));
            return;
        }
        // Bits go from the code's top bit into the next free bit of the last byte, and a new byte
        // starts whenever used_ is 0; two 4-bit codes 0xA and 0x5 fill one byte 0xA5, and 12-bit
        // codes also go bit by bit.
        for (int b = bits_ - 1; b >= 0; --b) {
            if (used_ == 0) bytes.push_back(0);
            if ((code >> b) & 1) bytes.back() |= static_cast<unsigned char>(0x80 >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // The next row starts on a fresh byte; unused low bits of the row's last byte stay 0.
    void end_row() { used_ = 0; }
    std::vector<unsigned char> bytes;

private:
    int bits_;
    int used_ = 0;
};

// The code a value is stored as, in the layout's bits and sample format (a min-is-white file stores
// light as low codes).
std::uint64_t stored_code(double v, const Tiff_Layout& l, int photometric)
{
    // Floating point is stored as its bit pattern: half for 16 bits, float for 32, double for any
    // other size.
    if (l.sample_format == SAMPLEFORMAT_IEEEFP) {
        if (l.bits == 16) return half(static_cast<float>(v)).bits();
        if (l.bits == 32) {
            std::uint32_t u = 0;
            const float f = static_cast<float>(v);
            std::memcpy(&u, &f, 4);
            return u;
        }
        std::uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        return u;
    }
    const bool is_signed = l.sample_format == SAMPLEFORMAT_INT;
    const double most = largest_code(l.bits, is_signed);
    // Integers are the value times the largest code, rounded half away from zero, with
    // min-is-white inverted first.
    const double code = std::round((photometric == PHOTOMETRIC_MINISWHITE ? 1 - v : v) * most);
    const auto c = static_cast<std::int64_t>(code);
    // Negative codes are masked to their bits' two's complement: signed 8-bit −0.5 gives
    // round(−63.5) = −64, stored as 0xC0. The 64-bit case uses all ones because a shift by 64 is
    // undefined.
    return static_cast<std::uint64_t>(c) & (l.bits >= 64 ? ~0ULL : (1ULL << l.bits) - 1);
}

// One strip or tile: columns x0 .. x0 + width, rows y0 .. y0 + rows of channels `first` .. `last`
// (beyond the image: zero).
std::vector<unsigned char> block(const Known_Image& k, const Tiff_Layout& l, int photometric, int x0, int y0,
                                 int width, int rows, int first, int last)
{
    // A pixel's channels are interleaved, pixels run left to right, and each row is ended so that
    // rows begin on a byte; edge strips and tiles get code 0 beyond the image.
    Row_Packer p(l.bits);
    for (int y = y0; y < y0 + rows; ++y) {
        for (int x = x0; x < x0 + width; ++x)
            for (int c = first; c < last; ++c)
                p.sample(x < k.width && y < k.height ? stored_code(k.at(x, y, c), l, photometric) : 0);
        p.end_row();
    }
    return p.bytes;
}

// Y, Cb and Cr of 8-bit colour (ITU-R BT.601, reference black 0 and white 255, chroma about 128).
void ycbcr_of(double r, double g, double b, double& y, double& cb, double& cr)
{
    // Grey 100, 100, 100 gives y = 100 and cb = cr = 128, since b − y and r − y are 0.
    y = 0.299 * r + 0.587 * g + 0.114 * b;
    cb = (b - y) / 1.772 + 128;
    cr = (r - y) / 1.402 + 128;
}

// A strip of YCbCr as the format lays it out without JPEG: for each block of h x v pixels, its h x v
// luma samples, then one Cb and one Cr (the block's mean).
std::vector<unsigned char> ycbcr_strip(const Known_Image& k, int y0, int rows, int h, int v)
{
    std::vector<unsigned char> bytes;
    // Rounds and clamps to 0..255: pure blue gives cb of about 255.5, which would otherwise
    // overflow.
    const auto byte = [](double x) {
        return static_cast<unsigned char>(std::clamp(std::round(x), 0.0, 255.0));
    };
    for (int by = y0; by < y0 + rows; by += v)
        for (int bx = 0; bx < k.width; bx += h) {
            double cb_sum = 0, cr_sum = 0;
            int n = 0;
            for (int y = by; y < by + v; ++y)
                for (int x = bx; x < bx + h; ++x) {
                    // Pixels past the right or bottom edge repeat the last column or row, so every
                    // block has h × v luma samples and its chroma mean divides by h × v.
                    const int cx = std::min(x, k.width - 1), cy = std::min(y, k.height - 1);
                    double luma = 0, cb = 0, cr = 0;
                    // Only channels 0 to 2 are used, taken as R, G and B in 0..1 and scaled to 8
                    // bits.
                    ycbcr_of(k.at(cx, cy, 0) * 255, k.at(cx, cy, 1) * 255, k.at(cx, cy, 2) * 255, luma, cb,
                             cr);
                    bytes.push_back(byte(luma));
                    cb_sum += cb;
                    cr_sum += cr;
                    ++n;
                }
            bytes.push_back(byte(cb_sum / n));
            bytes.push_back(byte(cr_sum / n));
        }
    return bytes;
}

void set_tags(TIFF* t, const Known_Image& k, const Tiff_Layout& l, int photometric)
{
    const int spp = k.count();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(k.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(k.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(spp));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(l.bits));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(l.sample_format));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(l.compression));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                 static_cast<std::uint16_t>(l.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (l.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(l.predictor));
    if (l.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(l.orientation));
    const int extra = spp - colour_samples(photometric);
    if (extra > 0) {
        // ExtraSamples gives one kind per sample beyond the photometric's own, and kinds the
        // layout leaves out are unspecified; RGBA with no kinds given writes one unspecified extra
        // sample.
        std::vector<std::uint16_t> kinds(l.extra_samples.begin(), l.extra_samples.end());
        kinds.resize(static_cast<size_t>(extra), EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra), kinds.data());
    }
    if (!l.colour_map.empty()) {
        // The map is split into three equal thirds, which go to libtiff as red, green and blue.
        const size_t n = l.colour_map.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, l.colour_map.data(), l.colour_map.data() + n,
                     l.colour_map.data() + 2 * n);
    }
    if (!l.ink_names.empty()) {
        // InkNames is one string of names, each followed by a zero byte, and its length includes
        // the last one.
        std::string names;
        for (const std::string& n : l.ink_names)
            names += n + '\0';
        TIFFSetField(t, TIFFTAG_INKSET, static_cast<std::uint16_t>(INKSET_MULTIINK));
        TIFFSetField(t, TIFFTAG_NUMBEROFINKS, static_cast<std::uint16_t>(l.ink_names.size()));
        TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<int>(names.size()), names.data());
    }
    if (photometric == PHOTOMETRIC_YCBCR) {
        // Reference black and white match ycbcr_of: luma 0..255 and chroma centred on 128.
        float reference[6] = {0, 255, 128, 255, 128, 255};
        TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, reference);
        // With JPEG, libtiff is given RGB (JPEGCOLORMODE_RGB) and converts it itself, so no
        // subsampling tag is set here.
        if (l.compression != COMPRESSION_JPEG)
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, static_cast<std::uint16_t>(l.ycbcr_subsampling[0]),
                         static_cast<std::uint16_t>(l.ycbcr_subsampling[1]));
    }
    if (l.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, l.jpeg_quality);
        if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (l.tile > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(l.tile));
        TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(l.tile));
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(l.rows_per_strip));
    }
}

void write_page(TIFF* t, const Known_Image& k, const Tiff_Layout& l)
{
    // The photometric is resolved once so that the tags and the stored codes agree.
    const int photometric = photometric_of(k, l);
    set_tags(t, k, l, photometric);
    const int planes = l.separate_planes ? k.count() : 1;
    // Only YCbCr without JPEG is laid out here; with JPEG, plain RGB blocks go to libtiff.
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR && l.compression != COMPRESSION_JPEG;
    // `bytes` is taken by value so that it can be reordered in place. A failed ASSERT returns from
    // this lambda only, and write_tiff stops at its HasFatalFailure check.
    const auto write = [&](std::vector<unsigned char> bytes, bool tile, std::uint32_t index) {
        // libtiff puts whole-byte samples in the file's byte order before it encodes them, and its
        // floating point predictor then puts them in big-endian order again: they are handed over in
        // the file's order for that to come out right.
        if (l.big_endian && l.predictor == PREDICTOR_FLOATINGPOINT)
            for (size_t at = 0; at + l.bits / 8 <= bytes.size(); at += static_cast<size_t>(l.bits / 8))
                std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at) + l.bits / 8);
        const tmsize_t n = static_cast<tmsize_t>(bytes.size());
        const tmsize_t written = tile ? TIFFWriteEncodedTile(t, index, bytes.data(), n)
                                      : TIFFWriteEncodedStrip(t, index, bytes.data(), n);
        ASSERT_EQ(written, n) << "libtiff wrote " << written << " of " << n << " bytes";
    };
    for (int p = 0; p < planes; ++p) {
        // Separate planes write one channel per plane; contiguous data puts every channel in plane
        // 0.
        const int first = l.separate_planes ? p : 0, last = l.separate_planes ? p + 1 : k.count();
        if (l.tile > 0) {
            // Every tile is written at full size, including those over the right or bottom edge.
            for (int y = 0; y < k.height; y += l.tile)
                for (int x = 0; x < k.width; x += l.tile)
                    write(block(k, l, photometric, x, y, l.tile, l.tile, first, last), true,
                          TIFFComputeTile(t, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                          static_cast<std::uint16_t>(p)));
            continue;
        }
        for (int y = 0; y < k.height; y += l.rows_per_strip) {
            // The last strip may be shorter: a height of 7 with 3 rows per strip writes strips of
            // 3, 3 and 1 rows.
            const int rows = std::min(l.rows_per_strip, k.height - y);
            write(ycbcr ? ycbcr_strip(k, y, rows, l.ycbcr_subsampling[0], l.ycbcr_subsampling[1])
                        : block(k, l, photometric, 0, y, k.width, rows, first, last),
                  false, TIFFComputeStrip(t, static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(p)));
        }
    }
    // Ends this page's directory, so a following write_page starts the next page.
    ASSERT_TRUE(TIFFWriteDirectory(t));
}

// A sample's code at `bit` of a row of samples (whole bytes in the machine's order).
std::uint64_t code_at(const unsigned char* row, size_t index, int bits)
{
    std::uint64_t code = 0;
    if (bits % 8 == 0) {
        // Whole-byte samples are read little-endian, from the highest byte down, matching
        // Row_Packer.
        for (int b = bits / 8 - 1; b >= 0; --b)
            code = code << 8 | row[index * static_cast<size_t>(bits / 8) + static_cast<size_t>(b)];
        return code;
    }
    const size_t first = index * static_cast<size_t>(bits);
    // Sub-byte samples start at bit index × bits, counted from the top bit of the row's first
    // byte; with 4-bit samples, index 1 is the low half of byte 0.
    for (size_t b = first; b < first + static_cast<size_t>(bits); ++b)
        code = code << 1 | ((row[b / 8] >> (7 - b % 8)) & 1);
    return code;
}

double value_of(std::uint64_t code, const Tiff_Contents& c)
{
    if (c.sample_format == SAMPLEFORMAT_IEEEFP) {
        if (c.bits == 16) {
            half h;
            h.setBits(static_cast<std::uint16_t>(code));
            return h;
        }
        if (c.bits == 32) {
            float f = 0;
            const auto u = static_cast<std::uint32_t>(code);
            std::memcpy(&f, &u, 4);
            return f;
        }
        double d = 0;
        std::memcpy(&d, &code, 8);
        return d;
    }
    if (c.sample_format == SAMPLEFORMAT_INT) {
        const std::uint64_t sign = 1ULL << (c.bits - 1);
        // Sign-extends through (code ^ sign) − sign: the 8-bit code 0xC0 gives 0x40 − 0x80 = −64,
        // then −64/127.
        const double v = static_cast<double>(static_cast<std::int64_t>((code ^ sign) - sign));
        return v / largest_code(c.bits, true);
    }
    const double v = static_cast<double>(code) / largest_code(c.bits);
    // Unsigned codes go over the largest code, and min-is-white is inverted back so that light is
    // high.
    return c.photometric == PHOTOMETRIC_MINISWHITE ? 1 - v : v;
}

std::vector<std::string> channel_names(const Tiff_Contents& c, int samples)
{
    std::vector<std::string> names;
    if (c.photometric == PHOTOMETRIC_RGB || c.photometric == PHOTOMETRIC_YCBCR)
        names = {"R", "G", "B"};
    else if (c.photometric == PHOTOMETRIC_SEPARATED)
        names = {"C", "M", "Y", "K"};
    else
        names = {"Y"};
    // The photometric's own names are cut to the file's sample count.
    names.resize(std::min<size_t>(names.size(), static_cast<size_t>(samples)));
    // Extra samples of unspecified kind become X plus the channel index, and every other kind
    // becomes A; samples still unnamed get X plus the index too. RGB with five samples and
    // ExtraSamples 2, 0 gives R, G, B, A, X4.
    for (int e : c.extra_samples)
        names.push_back(e == EXTRASAMPLE_UNSPECIFIED ? std::string("X").append(std::to_string(names.size()))
                                                     : std::string("A"));
    for (size_t n = names.size(); n < static_cast<size_t>(samples); ++n)
        names.push_back(std::string("X").append(std::to_string(n)));
    return names;
}

// Decodes every strip or tile of the open directory into `c.image`.
bool decode(TIFF* t, Tiff_Contents& c)
{
    Known_Image& k = c.image;
    // Separate planes hold one channel each and are read plane by plane; contiguous data has every
    // channel in plane 0.
    const int planes = c.separate_planes ? k.count() : 1, per_plane = c.separate_planes ? 1 : k.count();
    const bool tiled = TIFFIsTiled(t);
    std::uint32_t block_width = static_cast<std::uint32_t>(k.width), block_rows = 0;
    if (tiled) {
        block_width = static_cast<std::uint32_t>(c.tile_width);
        block_rows = static_cast<std::uint32_t>(c.tile_height);
    } else {
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &block_rows);
        // Clamped to the height, since the defaulted RowsPerStrip can be far larger; this keeps
        // each y0 step within the image.
        block_rows = std::min(block_rows, static_cast<std::uint32_t>(k.height));
    }
    // Rows in a strip or tile begin on a byte, as Row_Packer writes them: 5 pixels of one 4-bit
    // channel take 20 bits, so 3 bytes.
    const size_t row_bytes =
        (static_cast<size_t>(block_width) * static_cast<size_t>(per_plane) * static_cast<size_t>(c.bits) +
         7) /
        8;
    // Sized to libtiff's whole strip or tile, the most that one read can decode.
    std::vector<unsigned char> buffer(tiled ? static_cast<size_t>(TIFFTileSize(t))
                                            : static_cast<size_t>(TIFFStripSize(t)));
    for (int p = 0; p < planes; ++p)
        for (std::uint32_t y0 = 0; y0 < static_cast<std::uint32_t>(k.height); y0 += block_rows)
            for (std::uint32_t x0 = 0; x0 < static_cast<std::uint32_t>(k.width); x0 += block_width) {
                const auto plane = static_cast<std::uint16_t>(p);
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(t, TIFFComputeTile(t, x0, y0, 0, plane), buffer.data(),
                                                static_cast<tmsize_t>(buffer.size()))
                          : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y0, plane), buffer.data(),
                                                 static_cast<tmsize_t>(buffer.size()));
                // One strip or tile that fails to decode fails the whole reading.
                if (got < 0) return false;
                // Rows below the image and columns past its right edge in edge tiles are skipped.
                for (std::uint32_t r = 0; r < block_rows && y0 + r < static_cast<std::uint32_t>(k.height);
                     ++r)
                    for (std::uint32_t x = 0; x < block_width && x0 + x < static_cast<std::uint32_t>(k.width);
                         ++x)
                        for (int s = 0; s < per_plane; ++s) {
                            const size_t index = static_cast<size_t>(x) * static_cast<size_t>(per_plane) +
                                                 static_cast<size_t>(s);
                            // With contiguous data p is 0 and s is the channel; with separate
                            // planes s is 0 and p is the channel.
                            k.at(static_cast<int>(x0 + x), static_cast<int>(y0 + r), p + s) =
                                value_of(code_at(buffer.data() + r * row_bytes, index, c.bits), c);
                        }
            }
    return true;
}

} // namespace

void write_tiff(const std::string& path, const std::vector<Tiff_Page>& pages)
{
    const Tiff_Layout& first = pages.front().layout;
    // The first page's layout alone picks the byte order (b or l) and BigTIFF (8) for the whole
    // file, so `pages` must not be empty.
    const std::string mode = std::string("w") + (first.big_endian ? "b" : "l") + (first.big_tiff ? "8" : "");
    Tiff_File t(TIFFOpen(path.c_str(), mode.c_str()));
    ASSERT_TRUE(t) << "libtiff cannot make " << path;
    for (const Tiff_Page& page : pages) {
        write_page(t.get(), page.image, page.layout);
        // Stops at the first page whose writing failed an ASSERT.
        if (testing::Test::HasFatalFailure()) return;
    }
}

Tiff_Contents read_tiff(const std::string& path)
{
    Tiff_Contents c;
    // Silences libtiff warnings for the whole process, not just for this file.
    TIFFSetWarningHandler(nullptr);
    Tiff_File t(TIFFOpen(path.c_str(), "r"));
    // A file that libtiff cannot open gives default contents: an empty image and zero tags.
    if (!t) return c;
    std::uint32_t width = 0, height = 0;
    // Width, height and photometric are read without libtiff defaults, so each stays 0 where its
    // tag is absent.
    std::uint16_t samples = 1, bits = 1, format = 1, photometric = 0, planar = 1, compression = 1;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
    c.bits = bits;
    c.sample_format = format;
    c.photometric = photometric;
    c.separate_planes = planar == PLANARCONFIG_SEPARATE;
    c.compression = compression;
    std::uint16_t extra = 0;
    std::uint16_t* kinds = nullptr;
    // ExtraSamples is copied from libtiff's array: a count, then the kinds.
    if (TIFFGetField(t.get(), TIFFTAG_EXTRASAMPLES, &extra, &kinds))
        c.extra_samples.assign(kinds, kinds + extra);
    if (TIFFIsTiled(t.get())) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &th);
        c.tile_width = static_cast<int>(tw);
        c.tile_height = static_cast<int>(th);
    }
    char* inks = nullptr;
    if (TIFFGetField(t.get(), TIFFTAG_INKNAMES, &inks) && inks) {
        // The names are walked as `samples` zero-ended strings, and the stored length counts every
        // terminator.
        const int count = TIFFFieldWithTag(t.get(), TIFFTAG_INKNAMES) ? samples : 0;
        const char* end = inks;
        for (int i = 0; i < count; ++i)
            end += std::strlen(end) + 1;
        c.ink_names.assign(inks, static_cast<size_t>(end - inks));
    }
    // Counts every directory, though only the first page is decoded.
    c.pages = TIFFNumberOfDirectories(t.get());
    // Built only after photometric and extra samples are set, because channel_names reads them;
    // decode then reads bits, format, planes and tile size from c.
    Known_Image image(static_cast<int>(width), static_cast<int>(height), channel_names(c, samples));
    c.image = std::move(image);
    // A failed decode leaves an empty image but keeps the tags.
    if (!decode(t.get(), c)) c.image = Known_Image();
    return c;
}

Known_Image read_tiff_rgba(const std::string& path)
{
    Tiff_File t(TIFFOpen(path.c_str(), "r"));
    if (!t) return {};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(static_cast<size_t>(width) * height);
    // ORIENTATION_TOPLEFT gives rows top-down whatever the file's Orientation says; a failed read
    // gives an empty image.
    if (!TIFFReadRGBAImageOriented(t.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return {};
    Known_Image k(static_cast<int>(width), static_cast<int>(height), {"R", "G", "B", "A"});
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) {
            const std::uint32_t p = raster[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
            // Each packed pixel's 8-bit R, G, B and A parts become values in 0..1.
            const std::uint32_t parts[4] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p), TIFFGetA(p)};
            for (int c = 0; c < 4; ++c)
                k.at(x, y, c) = parts[c] / 255.0;
        }
    return k;
}

} // namespace kv::test
