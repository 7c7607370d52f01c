#pragma once
// PNM files (Netpbm's P1 .. P6: bits, grey and colour, plain or raw) and PFM files (PF colour, Pf grey,
// 32-bit floating point), read by kv-render itself: the image library's reader reads 16-bit samples up
// to a step low (65535 as 65534), truncates samples of a maxval other than 255 or 65535 to its 8 or 16
// bits, takes samples above the maxval as the maxval, and multiplies a PFM file's values by its scale.
//
// Samples are read as the file's maxval normalises them, rounded to the nearest step of the type they
// are held in: uint8 up to maxval 255 (bits as 0 and 255, 1 black), uint16 above, float for PFM, whose
// rows run from the bottom up. A file's first image is read; images that follow it are not looked at.

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>

#include "file_reader.h"

namespace kv::render {

struct Pnm_Header {
    char kind = 0; // '1' .. '6', 'F' (PFM colour) or 'f' (PFM grey)
    long long width = 0;
    long long height = 0;
    int channels = 1;
    unsigned maxval = 1;        // of PNM samples; 1 for bits
    bool plain = false;         // P1 .. P3: samples as decimal text
    bool little_endian = false; // of PFM samples, by the scale's sign
    double scale = 1;           // PFM's
    long long raster = 0;       // where the samples begin

    bool is_float() const { return kind == 'F' || kind == 'f'; }
    // Bytes of a raw raster's row (a row of bits is padded to a byte).
    long long row_bytes() const;
};

// Reads the header of the file, whose first bytes are a PNM or PFM magic; empty when it is one, else
// why not ("the file is damaged: ...").
std::string read_pnm_header(File_Reader& file, Pnm_Header& header);

// A reader of PNM and PFM files in the image library's form, for kv-render's reading (image_io.cpp):
// its header at opening, its samples decoded whole at the first read.
std::unique_ptr<OIIO::ImageInput> make_pnm_input();

} // namespace kv::render
