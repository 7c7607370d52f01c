#pragma once
// Files of the formats kv-render reads that the image library does not write, made byte by byte so that
// the conversion table has rows of them: Cineon (10-bit samples packed three to a 32-bit word) and PSD,
// each uncompressed. A writer takes one image as the library's writers take it
// (`spec`: size, channels, channel format, "oiio:BitsPerSample"; values top-down and interleaved,
// normalised as the library normalises them: an integer code over the largest code) and returns false
// for a layout it does not make.

#include <OpenImageIO/imageio.h>

#include <string>
#include <utility>
#include <vector>

#include "known_image.h"

namespace kv::test {

using Hand_Writer = bool (*)(const std::string& path, const OIIO::ImageSpec& spec,
                             const std::vector<double>& values);

// The formats (as the library names its readers) written here, each with the extension of its files.
std::vector<std::pair<std::string, std::string>> hand_made_formats();

// The writer of a format, or null.
Hand_Writer hand_writer(const std::string& format);

// Each writer, in a file of its own.
bool write_cineon(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values);
bool write_psd(const std::string& path, const OIIO::ImageSpec& spec, const std::vector<double>& values);

// The bits per sample of `spec`: "oiio:BitsPerSample", else its channel format's.
int bits_of(const OIIO::ImageSpec& spec);

} // namespace kv::test
