#pragma once
// OpenEXR as the image library runs it, for counting its memory: reading and writing use this one model.
// A file's chunks hold rows (by its compression: 1 to 256) or a tile; for any of a chunk's rows the
// codec reads or writes the whole chunk of every channel, in a buffer of its own for each chunk in
// flight: two per thread of its own, one where it has none.

#include <string>

namespace kv::render {

// Rows a chunk holds, by the name of the file's compression ("zip", "piz"; "dwaa:45" names a level).
int exr_rows_per_chunk(const std::string& compression);

// The codec's threads of its own: the library's "exr_threads" (0: one per core; -1: none).
int exr_threads();

// Chunks the codec holds at once for one open file at `threads` threads of its own.
int exr_chunks_in_flight(int threads);

// What the codec holds for `chunks` chunks of `chunk_bytes` each: each buffer up to 3.5 times the chunk
// (the data as stored, its compressed copy and the codec's scratch; measured 2.1 to 3.4 times for every
// compression, half and float, reading and writing).
double exr_buffer_bytes(double chunk_bytes, double chunks);

// What the codec holds for one open file at `threads` threads of its own.
long long exr_codec_bytes(long long chunk_bytes, int threads);

} // namespace kv::render
