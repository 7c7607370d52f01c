/*
 * Builds DPX files from Dpx_File descriptions and reads them back, so tests can hand known bytes
 * to a reader or check another writer's output. dpx_bytes first renders each element's data:
 * row_codes orders a row's codes by stored component and row_bytes packs them. This fixes every
 * element's offset before the 2048-byte header is written in front of the data. decode_dpx reads
 * the same header fields back and uses decode_row, which undoes row_bytes, to turn each row into
 * values. in_16_bit_words and filled_10_bit_shift are shared by both directions, so a layout
 * change must be made in the packing and the unpacking branches alike.
 */
#include "dpx_bytes.h"

#include <algorithm>
#include <cstdint>

#include "byte_sink.h"
#include "byte_source.h"

namespace kv::test {
namespace {

// The header's fixed size: the first element's data always starts here, and decode_dpx rejects any
// shorter input.
constexpr size_t header_bytes = 2048;
// Element headers start at 780, after image information at 768 plus orientation, count, width and
// height (12 bytes), and take 72 bytes each, as element_header writes them.
constexpr size_t element_at = 780, element_bytes = 72;

// Samples of a row in 16-bit words: 12 bits filled, and 16 bits.
bool in_16_bit_words(int bits, int packing)
{
    // 12 bits with packing 0 is not in this set and goes to the bitstream branch instead.
    return bits == 16 || (bits == 12 && packing != 0);
}

// Where sample `k` (0 .. 2) of a 10-bit filled word lies: its lowest bit.
int filled_10_bit_shift(int k, int components, int packing)
{
    // Method A (packing 1) leaves the word's two lowest bits empty, so every sample moves up by
    // two. With three components sample 0 takes the top slot, and method A gives shifts 22, 12 and
    // 2 for k = 0, 1, 2; a single component runs 2, 12, 22 instead.
    const int padding = packing == 1 ? 2 : 0;
    return padding + 10 * (components == 1 ? k : 2 - k);
}

// The bytes of a row of `codes`, padded to a 32-bit word unless the element's rows run back to back.
std::string row_bytes(const std::vector<unsigned>& codes, const Dpx_Element& e, bool big_endian)
{
    Byte_Sink s;
    s.big_endian = big_endian;
    const int components = static_cast<int>(dpx_components(e.descriptor).size());
    if (e.bits == 8) {
        for (unsigned c : codes)
            s.u8(c);
    } else if (in_16_bit_words(e.bits, e.packing)) {
        // 12-bit method A moves the code into the word's top 12 bits, method B keeps it low;
        // 16-bit codes go unchanged.
        for (unsigned c : codes)
            s.u16(e.bits == 12 && e.packing == 1 ? c << 4 : c);
    } else if (e.bits == 10 && e.packing != 0) {
        // Three codes a word; a row whose count is not a multiple of three leaves the last word's
        // spare slots zero, so 4 codes make 2 words.
        for (size_t i = 0; i < codes.size(); i += 3) {
            std::uint32_t word = 0;
            for (size_t k = 0; k < 3 && i + k < codes.size(); ++k)
                word |= std::uint32_t(codes[i + k]) << filled_10_bit_shift(int(k), components, e.packing);
            s.u32(word);
        }
    } else {
        // Packed: a stream of bits from each word's lowest bit up.
        std::vector<std::uint32_t> words((codes.size() * size_t(e.bits) + 31) / 32, 0);
        // Bit b of code i is stream bit i * bits + b: with 10 bits, code 3's lowest bit is stream
        // bit 30 in word 0 and its third bit starts word 1. The word count rounds the row's bits
        // up to whole words.
        for (size_t i = 0; i < codes.size(); ++i)
            for (int b = 0; b < e.bits; ++b) {
                const size_t bit = i * size_t(e.bits) + size_t(b);
                words[bit / 32] |= std::uint32_t((codes[i] >> b) & 1) << (bit % 32);
            }
        for (std::uint32_t w : words)
            s.u32(w);
    }
    // Only 8-bit rows and rows of 16-bit words can end off a 4-byte boundary; the other branches
    // emit whole words. decode_row always rounds rows up, so it does not read rows written back to
    // back.
    if (!e.back_to_back)
        while (s.bytes.size() % 4 != 0)
            s.u8(0);
    return s.bytes;
}

// A row's codes in the file's order of components.
std::vector<unsigned> row_codes(const Dpx_Element& e, int y)
{
    // For each stored component, the index of the picture channel with that name: descriptor 52
    // with a picture R, G, B, A gives 3, 2, 1, 0.
    std::vector<int> from;
    for (const std::string& name : dpx_components(e.descriptor))
        from.push_back(int(std::find(e.image.channels.begin(), e.image.channels.end(), name) -
                           e.image.channels.begin()));
    std::vector<unsigned> codes;
    // Codes run pixel by pixel, every component of x before those of x + 1.
    for (int x = 0; x < e.image.width; ++x)
        for (int c : from)
            codes.push_back(code_of(e.image.at(x, y, c), e.bits));
    return codes;
}

std::string element_data(const Dpx_Element& e, bool big_endian)
{
    std::string data;
    for (int y = 0; y < e.image.height; ++y)
        data += row_bytes(row_codes(e, y), e, big_endian);
    return data;
}

// The 72 bytes of an image element's header (unused elements are all ones).
void element_header(Byte_Sink& s, const Dpx_Element& e, int encoding, std::uint32_t offset)
{
    // The field order and sizes match the offsets decode_dpx reads: descriptor at 20, packing at
    // 24, encoding at 26 and data offset at 28, 72 bytes in all.
    s.u32(0); // unsigned data
    s.u32(0); // reference low data code
    s.f32(0);
    s.u32(static_cast<std::uint32_t>(largest_code(e.bits))); // reference high data code
    s.f32(2.047f);
    s.u8(unsigned(e.descriptor));
    s.u8(unsigned(e.transfer));
    s.u8(unsigned(e.colorimetric));
    s.u8(unsigned(e.bits));
    s.u16(unsigned(e.packing));
    // The file's one encoding goes into every element header; decode_dpx keeps the last one it
    // reads.
    s.u16(unsigned(encoding));
    s.u32(offset);
    s.u32(0); // end-of-line padding
    s.u32(0); // end-of-image padding
    s.text("", 32);
}

} // namespace

std::vector<std::string> dpx_components(int descriptor)
{
    // An unknown descriptor gives no components, which decode_dpx reports as an error.
    switch (descriptor) {
        case 4: return {"A"};
        case 6: return {"Y"};
        case 50: return {"R", "G", "B"};
        case 51: return {"R", "G", "B", "A"};
        case 52: return {"A", "B", "G", "R"};
        default: return {};
    }
}

std::string dpx_bytes(const Dpx_File& file)
{
    // Element data is built first so each offset is known before the header is written: the first
    // element starts at 2048, each later one at the previous end, and the final end is the file
    // size.
    std::vector<std::string> data;
    std::vector<std::uint32_t> offsets;
    size_t end = header_bytes;
    for (const Dpx_Element& e : file.elements) {
        data.push_back(element_data(e, file.big_endian));
        offsets.push_back(static_cast<std::uint32_t>(end));
        end += data.back().size();
    }
    Byte_Sink s;
    s.big_endian = file.big_endian;
    // File information.
    s.u32(0x53445058); // "SDPX" in the file's byte order
    s.u32(header_bytes);
    s.text("V2.0", 8);
    s.u32(static_cast<std::uint32_t>(end));
    s.u32(1);    // ditto key: new frame
    s.u32(1664); // generic header
    s.u32(384);  // industry header
    s.u32(0);    // user data
    s.text("made.dpx", 100);
    s.text("2024:01:01:00:00:00", 24);
    s.text("kv tests", 100);
    s.text("", 200);
    s.text("", 200);
    s.u32(0xffffffff); // not encrypted
    // The file information ends here at 768, where the image information begins.
    s.fill(104, 0);
    // Image information.
    const Known_Image& first = file.elements.front().image;
    s.u16(unsigned(file.orientation));
    s.u16(unsigned(file.elements.size()));
    s.u32(static_cast<std::uint32_t>(first.width));
    s.u32(static_cast<std::uint32_t>(first.height));
    // Eight element slots in all; slots without an element are all ones.
    for (size_t i = 0; i < 8; ++i)
        if (i < file.elements.size())
            element_header(s, file.elements[i], file.encoding, offsets[i]);
        else
            s.fill(element_bytes, 0xff);
    // Ends the image information at 1408.
    s.fill(52, 0);
    // Orientation, film and television information: offsets, sizes and pixel aspect left zero.
    s.fill(header_bytes - s.bytes.size(), 0);
    // Element data follows the header in order, at the offsets written above.
    for (const std::string& d : data)
        s.bytes += d;
    return s.bytes;
}

namespace {

// One row of an element from `at`; false where it lies beyond the end.
bool decode_row(const Byte_Source& b, size_t at, const Dpx_Element& e, int count,
                std::vector<unsigned>& codes, size_t& row_size)
{
    const int components = static_cast<int>(dpx_components(e.descriptor).size());
    const size_t n = size_t(count);
    codes.assign(n, 0);
    // Sizes the row the way row_bytes writes it: 4 filled 10-bit samples take (4 + 2) / 3 = 2
    // words, 8 bytes.
    if (e.bits == 8) {
        row_size = n;
    } else if (in_16_bit_words(e.bits, e.packing)) {
        row_size = 2 * n;
    } else if (e.bits == 10 && e.packing != 0) {
        row_size = (n + 2) / 3 * 4;
    } else {
        row_size = (n * size_t(e.bits) + 31) / 32 * 4;
    }
    // Always rounds up to a 32-bit word: 5 samples of 8 bits take 8 bytes.
    row_size = (row_size + 3) / 4 * 4;
    // A row running past the end fails before any sample is read.
    if (!b.has(at, row_size)) return false;
    for (size_t i = 0; i < n; ++i) {
        if (e.bits == 8) {
            codes[i] = b.u8(at + i);
        } else if (in_16_bit_words(e.bits, e.packing)) {
            const unsigned w = b.u16(at + 2 * i);
            // Method A takes the top 12 bits, method B masks the low 12.
            codes[i] = e.bits == 12 ? (e.packing == 1 ? w >> 4 : w & 0xfff) : w;
        } else if (e.bits == 10 && e.packing != 0) {
            const std::uint32_t w = b.u32(at + i / 3 * 4);
            // Sample i lies in word i / 3, slot i % 3, with the same shift the writer uses.
            codes[i] = (w >> filled_10_bit_shift(int(i % 3), components, e.packing)) & 0x3ff;
        } else {
            unsigned v = 0;
            // Rebuilds the code bit by bit, each time reading the word that holds stream bit k.
            for (int bit = 0; bit < e.bits; ++bit) {
                const size_t k = i * size_t(e.bits) + size_t(bit);
                v |= ((b.u32(at + k / 32 * 4) >> (k % 32)) & 1u) << bit;
            }
            codes[i] = v;
        }
    }
    return true;
}

} // namespace

bool decode_dpx(const std::string& bytes, Dpx_File& file, std::string& error)
{
    // Starts from an empty file; on a failure, elements decoded before it stay in `file`.
    file = Dpx_File{};
    if (bytes.size() < header_bytes ||
        (bytes.compare(0, 4, "SDPX") != 0 && bytes.compare(0, 4, "XPDS") != 0)) {
        error = "no DPX header";
        return false;
    }
    // Input that passed the check without "SDPX" starts with "XPDS", so its numbers are read
    // little-endian.
    Byte_Source b{bytes, bytes.compare(0, 4, "SDPX") == 0};
    file.big_endian = b.big_endian;
    file.orientation = int(b.u16(768));
    // Width and height apply to every element, and at most eight element headers are read whatever
    // the count says.
    const int count = int(b.u16(770)), width = int(b.u32(772)), height = int(b.u32(776));
    for (int i = 0; i < count && i < 8; ++i) {
        const size_t h = element_at + size_t(i) * element_bytes;
        Dpx_Element e;
        e.descriptor = int(b.u8(h + 20));
        e.transfer = int(b.u8(h + 21));
        e.colorimetric = int(b.u8(h + 22));
        e.bits = int(b.u8(h + 23));
        e.packing = int(b.u16(h + 24));
        // Each element overwrites the file's encoding, so the last element's value is kept.
        file.encoding = int(b.u16(h + 26));
        const std::vector<std::string> stored = dpx_components(e.descriptor);
        // Only descriptors dpx_components knows and depths of 8, 10, 12 or 16 pass: descriptor 52
        // with 12 bits passes, descriptor 100 fails.
        if (stored.empty() || (e.bits != 8 && e.bits != 10 && e.bits != 12 && e.bits != 16)) {
            error = "element " + std::to_string(i) + ": descriptor " + std::to_string(e.descriptor) + ", " +
                    std::to_string(e.bits) + " bits";
            return false;
        }
        std::vector<std::string> names = stored;
        // A, B, G, R elements are held as R, G, B, A in the picture, so tests see one channel
        // order.
        if (e.descriptor == 52) names = {"R", "G", "B", "A"};
        e.image = Known_Image(width, height, names);
        size_t at = b.u32(h + 28);
        const double most = largest_code(e.bits);
        std::vector<unsigned> codes;
        for (int y = 0; y < height; ++y) {
            size_t row_size = 0;
            // Each row holds width × components samples.
            if (!decode_row(b, at, e, width * int(stored.size()), codes, row_size)) {
                error = "element " + std::to_string(i) + " ends within row " + std::to_string(y);
                return false;
            }
            for (int x = 0; x < width; ++x)
                for (size_t c = 0; c < stored.size(); ++c) {
                    // Maps stored component c to its picture channel: for descriptor 52, A (c = 0)
                    // goes to index 3.
                    const int to = int(std::find(names.begin(), names.end(), stored[c]) - names.begin());
                    // The code divided by largest_code for the element's depth.
                    e.image.at(x, y, to) = codes[size_t(x) * stored.size() + c] / most;
                }
            at += row_size;
        }
        file.elements.push_back(std::move(e));
    }
    return true;
}

} // namespace kv::test
