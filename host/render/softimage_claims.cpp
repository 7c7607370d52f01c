#include "softimage_claims.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace kv::render {
namespace {

// One channel packet: how its samples of a row are coded, and how many bytes a pixel of it takes.
struct Packet {
    int coding = 0; // 0 as they are, 1 runs of one pixel, 2 runs of either kind
    int pixel_bytes = 0;
};

class Byte_Walk {
public:
    explicit Byte_Walk(const std::string& path) : in_(path, std::ios::binary) {}
    bool ok() const { return static_cast<bool>(in_); }
    int byte() { return in_.get(); } // negative at the end
    unsigned big_endian(int bytes)
    {
        unsigned v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | static_cast<unsigned>(byte() & 0xff);
        return v;
    }
    bool skip(long long bytes)
    {
        in_.ignore(bytes);
        return in_.gcount() == bytes;
    }

private:
    std::ifstream in_;
};

int bits_set(unsigned mask)
{
    int n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

// The packets after the header, up to the first that is not chained to another; empty if cut short.
std::vector<Packet> read_packets(Byte_Walk& f)
{
    std::vector<Packet> packets;
    for (bool chained = true; chained && packets.size() < 8;) {
        const int chain = f.byte(), bits = f.byte(), coding = f.byte(), channels = f.byte();
        if (channels < 0) return {};
        chained = chain != 0;
        packets.push_back({coding, bits_set(static_cast<unsigned>(channels)) * (bits > 8 ? 2 : 1)});
    }
    return packets;
}

// Follows one packet's part of a row of `width` pixels; false where the file ends, or a run overruns it.
bool walk_row(Byte_Walk& f, const Packet& p, int width)
{
    if (p.coding == 0) return f.skip(static_cast<long long>(width) * p.pixel_bytes);
    for (int x = 0; x < width;) {
        const int count = f.byte();
        if (count < 0) return false;
        long long run = 0, stored = p.pixel_bytes;
        if (p.coding == 1)
            run = count;
        else if (count < 128)
            run = count + 1, stored = run * p.pixel_bytes;
        else
            run = count == 128 ? f.big_endian(2) : count - 127;
        if (run <= 0 || run > width - x || !f.skip(stored)) return false;
        x += static_cast<int>(run);
    }
    return true;
}

} // namespace

std::string softimage_problem(const std::string& path)
{
    Byte_Walk f(path);
    if (!f.ok() || f.big_endian(4) != 0x5380f634u) return {};
    const std::string damaged = "the file is damaged: ";
    if (!f.skip(88)) return damaged + "it ends within its header";
    const int width = static_cast<int>(f.big_endian(2)), height = static_cast<int>(f.big_endian(2));
    if (!f.skip(8)) return damaged + "it ends within its header";
    const std::vector<Packet> packets = read_packets(f);
    if (packets.empty()) return damaged + "it ends within its channel packets";
    for (int y = 0; y < height; ++y)
        for (const Packet& p : packets)
            if (!walk_row(f, p, width))
                return damaged + "its row " + std::to_string(y) + " of " + std::to_string(height) +
                       " is cut short or overruns its width";
    return {};
}

} // namespace kv::render
