/*
 * Estimates what OpenEXR's codec holds for one open file. Chunk rows come from the compression
 * name, and threads from the library's "exr_threads" attribute. Each thread gets two chunk
 * buffers, each up to 3.5 chunks. Exr_Threads sets that attribute for its lifetime and then
 * restores it.
 */
#include "exr_codec.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/sysutil.h>

#include <algorithm>

namespace kv::render {

int exr_rows_per_chunk(const std::string& compression)
{
    // "dwaa:45" gives "dwaa"; a name without ':' stays whole, since npos takes the rest.
    const std::string name = compression.substr(0, compression.find(':'));
    if (name == "none" || name == "rle" || name == "zips") return 1;
    if (name == "zip" || name == "pxr24") return 16;
    if (name == "piz" || name == "b44" || name == "b44a" || name == "dwaa") return 32;
    return 256; // dwab, and any other the most any takes
}

int exr_threads()
{
    int threads = 0;
    OIIO::getattribute("exr_threads", threads);
    // A negative attribute gives 0 threads, which exr_chunks_in_flight still counts as one chunk.
    return threads == 0 ? std::max(1, static_cast<int>(OIIO::Sysutil::hardware_concurrency()))
                        : std::max(threads, 0);
}

int exr_chunks_in_flight(int threads)
{
    return std::max(1, 2 * threads);
}

double exr_buffer_bytes(double chunk_bytes, double chunks)
{
    return chunks * chunk_bytes * 3.5;
}

long long exr_codec_bytes(long long chunk_bytes, int threads)
{
    // The 4e18 cap keeps the conversion within long long.
    return static_cast<long long>(
        std::min(exr_buffer_bytes(static_cast<double>(chunk_bytes), exr_chunks_in_flight(threads)), 4e18));
}

Exr_Threads::Exr_Threads(int threads)
{
    OIIO::getattribute("exr_threads", before_);
    OIIO::attribute("exr_threads", threads > 0 ? threads : -1);
}

Exr_Threads::~Exr_Threads()
{
    OIIO::attribute("exr_threads", before_);
}

} // namespace kv::render
