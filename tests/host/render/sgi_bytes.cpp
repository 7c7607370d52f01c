/*
 * Builds SGI image files from a Known_Image and reads back uncompressed ones. sgi_bytes writes the
 * 512-byte header, then gathers every channel's rows bottom-up as sample codes. Uncompressed files
 * append those rows directly; run-length files pass each row through sgi_rle_row and put two
 * tables of 32-bit row starts and lengths before the rows. decode_sgi reads only the uncompressed
 * layout, as big-endian numbers, and divides each code by the largest code at its width.
 */
#include "sgi_bytes.h"

#include <cstdint>
#include <vector>

#include "byte_sink.h"
#include "byte_source.h"

namespace kv::test {
namespace {

// Writes a byte when `bytes` is 1 and a 16-bit number for any other value, so a sample's width
// decides both the codes and the packet counts.
void sample(Byte_Sink& s, unsigned v, int bytes)
{
    bytes == 1 ? s.u8(v) : s.u16(v);
}

} // namespace

std::string sgi_rle_row(const std::vector<unsigned>& samples, int bytes)
{
    Byte_Sink s;
    const size_t n = samples.size();
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        // A run counts equal samples from i, up to 127 because the count shares its sample with
        // the 0x80 flag; for samples 5,5,5,7 the run is 3, written as 3 then 5.
        while (i + run < n && run < 127 && samples[i + run] == samples[i])
            ++run;
        if (run >= 2) {
            sample(s, static_cast<unsigned>(run), bytes);
            sample(s, samples[i], bytes);
            i += run;
            continue;
        }
        size_t stretch = 1;
        // A stretch grows until the next two samples are equal, leaving that pair to start a run
        // in the next pass: 1,2,3,3 gives a stretch of 1,2, and then a run of two 3s.
        while (i + stretch < n && stretch < 127 &&
               !(i + stretch + 1 < n && samples[i + stretch + 1] == samples[i + stretch]))
            ++stretch;
        sample(s, 0x80u | static_cast<unsigned>(stretch), bytes);
        for (size_t k = 0; k < stretch; ++k)
            sample(s, samples[i + k], bytes);
        i += stretch;
    }
    // A count of 0 ends the row.
    sample(s, 0, bytes);
    return s.bytes;
}

std::string sgi_bytes(const Sgi_Layout& l, const Known_Image& image)
{
    const int bits = 8 * l.bytes;
    // With no dimension given, one channel is stored as dimension 2 and more channels as 3.
    const int dimension = l.dimension ? l.dimension : image.count() == 1 ? 2 : 3;
    Byte_Sink h;
    h.u16(474);
    h.u8(l.rle ? 1 : 0);
    h.u8(static_cast<unsigned>(l.bytes));
    h.u16(static_cast<unsigned>(dimension));
    h.u16(static_cast<unsigned>(image.width));
    h.u16(static_cast<unsigned>(image.height));
    h.u16(static_cast<unsigned>(image.count()));
    h.u32(0);                                            // the smallest sample
    // The largest code is 255 at one byte and 65535 at two.
    h.u32(static_cast<std::uint32_t>((1u << bits) - 1)); // the largest
    h.u32(0);
    h.text("hand made", 80);
    h.u32(static_cast<std::uint32_t>(l.colour_map));
    // The header so far takes 108 bytes (12 of fields, 12 of limits, 80 of name and 4 of map
    // type), and these 404 pad it to 512.
    h.fill(404, 0);
    // Rows bottom-up, channel after channel.
    std::vector<std::string> rows;
    for (int c = 0; c < image.count(); ++c)
        for (int y = image.height - 1; y >= 0; --y) {
            std::vector<unsigned> codes;
            for (int x = 0; x < image.width; ++x)
                codes.push_back(code_of(image.at(x, y, c), bits));
            if (l.rle) {
                rows.push_back(sgi_rle_row(codes, l.bytes));
            } else {
                Byte_Sink row;
                for (unsigned v : codes)
                    sample(row, v, l.bytes);
                rows.push_back(row.bytes);
            }
        }
    if (!l.rle) {
        for (const std::string& row : rows)
            h.bytes += row;
        return h.bytes;
    }
    Byte_Sink starts, lengths;
    // The first row starts after the header and both tables, each holding 4 bytes a row: 3
    // channels of 61 rows start at 512 + 8 * 183 = 1976.
    std::uint32_t at = static_cast<std::uint32_t>(512 + 8 * rows.size());
    for (const std::string& row : rows) {
        starts.u32(at);
        lengths.u32(static_cast<std::uint32_t>(row.size()));
        at += static_cast<std::uint32_t>(row.size());
    }
    h.bytes += starts.bytes + lengths.bytes;
    for (const std::string& row : rows)
        h.bytes += row;
    return h.bytes;
}

Known_Image decode_sgi(const std::string& b)
{
    const Byte_Source in{b, true};
    const auto u = [&](size_t at, int size) { return in.number(at, size); };
    // A file shorter than a header, without the magic number, or run-length encoded (storage byte
    // not 0) gives an empty image.
    if (b.size() < 512 || u(0, 2) != 474 || u(2, 1) != 0) return {};
    // Dimension 1 is a single row, and only dimension 3 takes its channel count from the header;
    // every other dimension is read as one channel.
    const int bytes = static_cast<int>(u(3, 1)), width = static_cast<int>(u(6, 2)),
              height = static_cast<int>(u(4, 2)) == 1 ? 1 : static_cast<int>(u(8, 2)),
              channels = static_cast<int>(u(4, 2)) == 3 ? static_cast<int>(u(10, 2)) : 1;
    if ((bytes != 1 && bytes != 2) || channels < 1 || channels > 4 ||
        b.size() - 512 < static_cast<size_t>(width) * static_cast<size_t>(height) *
                             static_cast<size_t>(channels) * static_cast<size_t>(bytes))
        return {};
    Known_Image image(width, height, channels_for_count(channels));
    const double most = largest_code(8 * bytes);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are stored bottom-up channel after channel, so picture row y of channel c
                // is stored row c * height + height - 1 - y; at width 47, height 61 and one byte,
                // pixel (0, 0) of channel 0 lies at 512 + 60 * 47 = 3332.
                const size_t at =
                    512 + ((static_cast<size_t>(c * height + height - 1 - y)) * static_cast<size_t>(width) +
                           static_cast<size_t>(x)) *
                              static_cast<size_t>(bytes);
                image.at(x, y, c) = u(at, bytes) / most;
            }
    return image;
}

} // namespace kv::test
