#include "psd_bytes.h"

#include <cstdint>
#include <vector>

#include "byte_sink.h"

namespace kv::test {
namespace {

// One row of channel `c` of `image` as the file stores its samples.
std::string row_bytes(const Known_Image& image, int c, int y, int bits)
{
    Byte_Sink s;
    if (bits == 1) {
        for (int x = 0; x < image.width; x += 8) {
            unsigned byte = 0;
            for (int b = 0; b < 8 && x + b < image.width; ++b)
                if (image.at(x + b, y, c) < 0.5) byte |= 0x80u >> b;
            s.u8(byte);
        }
        return s.bytes;
    }
    for (int x = 0; x < image.width; ++x) {
        const double v = image.at(x, y, c);
        if (bits == 8)
            s.u8(code_of(v, 8));
        else if (bits == 16)
            s.u16(code_of(v, 16));
        else
            s.f32(static_cast<float>(v));
    }
    return s.bytes;
}

// Channel after channel, raw or each row compressed after a table of their lengths.
std::string image_data(const Psd_Layout& l, const Known_Image& image, bool compress, bool with_field)
{
    Byte_Sink s, counts;
    std::string rows;
    for (int c = 0; c < image.count(); ++c)
        for (int y = 0; y < image.height; ++y) {
            const std::string row = row_bytes(image, c, y, l.bits);
            const std::string stored = compress ? packbits(row) : row;
            l.large ? counts.u32(static_cast<std::uint32_t>(stored.size()))
                    : counts.u16(static_cast<unsigned>(stored.size()));
            rows += stored;
        }
    if (with_field) s.u16(l.compression >= 0 ? static_cast<unsigned>(l.compression) : compress ? 1 : 0);
    return s.bytes + (compress ? counts.bytes : "") + rows;
}

// A length of a layer section: 8 bytes in a PSB.
void section_length(Byte_Sink& s, const Psd_Layout& l, size_t length)
{
    if (l.large) s.u32(0);
    s.u32(static_cast<std::uint32_t>(length));
}

// The layer and mask information: one layer covering the image, its alpha (channel -1) and colour raw,
// and a negative count, which says the merged image's first extra channel is its transparency.
std::string layer_section(const Psd_Layout& l, const Known_Image& layer)
{
    const int alpha = layer.alpha();
    std::vector<int> order{alpha};
    for (int c = 0; c < layer.count(); ++c)
        if (c != alpha) order.push_back(c);
    std::vector<std::string> channels;
    for (int c : order) {
        Known_Image one(layer.width, layer.height, {"V"});
        for (int y = 0; y < layer.height; ++y)
            for (int x = 0; x < layer.width; ++x)
                one.at(x, y, 0) = layer.at(x, y, c);
        channels.push_back(image_data(l, one, false, true));
    }
    Byte_Sink info;
    info.u16(0x10000 - 1); // -1: one layer, and the merged image has transparency
    for (int edge : {0, 0, layer.height, layer.width})
        info.u32(static_cast<std::uint32_t>(edge));
    info.u16(static_cast<unsigned>(order.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        info.u16(i == 0 ? 0xffff : static_cast<unsigned>(i - 1)); // -1 is the layer's alpha
        section_length(info, l, channels[i].size());
    }
    info.text("8BIMnorm", 8);
    for (unsigned v : {255u, 0u, 0u, 0u}) // opacity, clipping, flags, filler
        info.u8(v);
    info.u32(12);                      // extra data: mask, blending ranges and name
    info.u32(0);                       // no layer mask
    info.u32(0);                       // no blending ranges
    info.text(std::string("\2L1"), 4); // the name, padded to 4 bytes
    for (const std::string& c : channels)
        info.bytes += c;
    if (info.bytes.size() % 2) info.u8(0);
    Byte_Sink s, section;
    if (l.layer_block) { // an empty layer information, no global mask, and the block
        section_length(section, l, 0);
        section.u32(0);
        section.text(l.bits == 32 ? "8BIMLr32" : "8BIMLr16", 8);
        section_length(section, l, info.bytes.size());
        section.bytes += info.bytes;
    } else {
        section_length(section, l, info.bytes.size());
        section.bytes += info.bytes;
        section.u32(0); // no global layer mask
    }
    section_length(s, l, section.bytes.size());
    return s.bytes + section.bytes;
}

} // namespace

std::string packbits(const std::string& row)
{
    std::string out;
    for (size_t i = 0; i < row.size();) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 2) {
            out += static_cast<char>(257 - run);
            out += row[i];
            i += run;
            continue;
        }
        size_t literal = 1;
        while (i + literal < row.size() && literal < 128 &&
               !(i + literal + 1 < row.size() && row[i + literal + 1] == row[i + literal]))
            ++literal;
        out += static_cast<char>(literal - 1);
        out += row.substr(i, literal);
        i += literal;
    }
    return out;
}

std::string psd_bytes(const Psd_Layout& l, const Known_Image& merged, const Known_Image* layer)
{
    Byte_Sink s;
    s.text("8BPS", 4);
    s.u16(l.large ? 2 : 1);
    s.fill(6, 0);
    s.u16(static_cast<unsigned>(merged.count()));
    s.u32(static_cast<std::uint32_t>(merged.height));
    s.u32(static_cast<std::uint32_t>(merged.width));
    s.u16(static_cast<unsigned>(l.bits));
    s.u16(static_cast<unsigned>(l.mode));
    s.u32(static_cast<std::uint32_t>(l.mode_data.size()));
    s.bytes += std::string(l.mode_data);
    Byte_Sink resources;
    if (l.transparent_index >= 0) {
        resources.text("8BIM", 4);
        resources.u16(1047);
        resources.u16(0); // an empty name, padded
        resources.u32(2);
        resources.u16(static_cast<unsigned>(l.transparent_index));
    }
    s.u32(static_cast<std::uint32_t>(resources.bytes.size()));
    s.bytes += resources.bytes;
    if (l.transparency && layer)
        s.bytes += layer_section(l, *layer);
    else
        section_length(s, l, 0);
    return s.bytes + image_data(l, merged, l.packbits, true);
}

Known_Image matted_on_white(const Known_Image& straight, int bits)
{
    Known_Image m = straight;
    const int alpha = straight.alpha();
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const double a = straight.at(x, y, alpha);
            for (int c = 0; c < m.count(); ++c)
                if (c != alpha) {
                    const double v = straight.at(x, y, c) * a + (1 - a);
                    m.at(x, y, c) = bits > 0 ? code_of(v, bits) / largest_code(bits) : v;
                }
        }
    return m;
}

} // namespace kv::test
