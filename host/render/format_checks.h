#pragma once
// Looks at a file's header, once its first bytes have shown its format (input_formats.h), before the
// image library's reader opens it. Each says why kv-render does not read the file: damage the header
// shows (image data it places beyond the file's end, which some readers fill with zeros or leave as it
// was, after allocating what the header claims), or a variant of the format that the library's reader
// gets wrong; empty when it reads it.

#include <string>

#include "file_reader.h"

namespace kv::render {

std::string tiff_problem(File_Reader& file);
std::string dpx_problem(File_Reader& file);
std::string cineon_problem(File_Reader& file);
std::string png_problem(File_Reader& file);
std::string jpeg_problem(File_Reader& file);
std::string hdr_problem(File_Reader& file);
std::string pnm_problem(File_Reader& file);
std::string psd_problem(File_Reader& file);
std::string bmp_problem(File_Reader& file);
std::string sgi_problem(File_Reader& file);
std::string targa_problem(File_Reader& file);

// Whether a TIFF file is a camera's raw file: its image (or one of its first image's sub-images) is a
// sensor's mosaic, or it says it is a raw file.
bool tiff_is_camera_raw(File_Reader& file);
// Whether a page of a TIFF file stores its colour as YCbCr, which its reader turns into RGB only unless
// asked for stored values.
bool tiff_holds_ycbcr(File_Reader& file);

} // namespace kv::render
