#pragma once
// The file formats kv-render reads and writes. An input's format is known by its content, never by its
// name, before any of the image library's readers parses the file: only formats whose reading is checked
// against files made without the library are read (OpenEXR, TIFF, PNG, JPEG, DPX, Cineon, Targa, PSD,
// Radiance HDR, PNM/PFM, BMP, SGI), and the library's reader of that format alone opens the file. Every
// other file is refused, naming what it is where its first bytes show it (a DICOM image named .png
// included), with what kv-render reads and how the image tools convert it first. Variants of a format
// read that the library's reader gets wrong, and headers that place image data beyond the file's end,
// are refused too (format_checks.h). Outputs go only into formats whose writing is so checked.

#include <string>

namespace kv::render {

// What the look at an input file found of its format, for its reading.
struct Input_Format {
    std::string name;        // the image library's name of it ("openexr", "png")
    bool raw_colour = false; // its reader is to give the colour as stored (a separated TIFF's inks)
};

// Looks at the file at `path`, which exists: empty with `format` set where kv-render reads it, else
// why not.
std::string check_input_file(const std::string& path, Input_Format& format);

// Whether kv-render writes files of the format the image library names `format_name`.
bool writes_format(const std::string& format_name);

// Why kv-render does not write the format the image library names `format_name` (its target's
// extension), naming the formats it writes.
std::string unwritten_format_text(const std::string& format_name);

// Why kv-render writes no file of `extension`, which names no format the image library writes (empty:
// no extension), naming the formats it writes.
std::string unknown_extension_text(const std::string& extension);

} // namespace kv::render
