#pragma once
// Files of formats kv-render does not read, made byte by byte from each format's published layout: the
// inputs of the tests that it refuses them by their content, before any of the image library's readers
// opens them (some of which crash on these files, or read them wrong). Each returns the file's bytes.

#include <string>

#include "known_image.h"

namespace kv::test {

// The picture the tests make such files of: 47x61 pixels of colour and alpha (through 0, 1 and
// between), rows ending in a run.
const Known_Image& refused_picture();

// How a DDS file's pixels are stored: uncompressed 32-bit BGRA (by masks), or in blocks of 4x4 pixels
// with alpha in 8-bit steps (DXT5; DXT4, whose colour is premultiplied).
enum class Dds_Coding { bgra, dxt4, dxt5 };

// A DDS texture of `image`'s R, G, B and A, one level. Blocks take their pixels' first colour and alpha;
// every third block is transparent (alpha 0).
std::string dds_bytes(const Known_Image& image, Dds_Coding coding);

// How a Softimage PIC file's rows are stored: as they are, or in pure run-length packets.
enum class Pic_Coding { uncompressed, run_length };

// A Softimage PIC image of `image`'s R, G, B and A, 8 bits each: a packet of colour, chained to one of
// alpha.
std::string softimage_bytes(const Known_Image& image, Pic_Coding coding);

// An icon file holding one 32-bit BMP image of `image`'s R, G, B and A, its alpha straight, with the
// 1-bit mask every icon has.
std::string icon_bytes(const Known_Image& image);

// A DICOM file (a preamble, "DICM", its meta group and a secondary capture's image, explicit VR little
// endian) of `image`'s R, G and B at 8 bits.
std::string dicom_bytes(const Known_Image& image);

// A camera's raw file: a DNG (a TIFF of a sensor's 16-bit mosaic in red, green and blue).
std::string camera_raw_bytes(int width, int height);

// The boxes an ISO media file starts with: a movie's (brand "isom") and a HEIF image's (brand "heic").
std::string movie_bytes();
std::string heif_bytes();

// An OpenVDB file holding no grids: its header alone.
std::string openvdb_bytes();

} // namespace kv::test
