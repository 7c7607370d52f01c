#pragma once
// Files of inks (a separated TIFF: cyan, magenta, yellow, black and any further inks, which the image
// library reads as channels ink0, ink1 ...) as kv-render takes them. The effects render light (R, G, B
// and alpha): inks blurred as colour would be a wrong picture, so such a file is read only by the
// channels named (FILE:ink0,ink1,ink2), whose names the output keeps where its format holds them.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "image_write.h"

namespace kv::render {

// The channels of a file's part, read by the reader of `format` ("tiff"), that are inks, in file order:
// all but one named alpha of a separated file; empty for a file of light.
std::vector<std::string> ink_channels(const OIIO::ImageSpec& spec, const std::string& format);

// Why the file at `path` is not read without channel names: it holds inks (named, with how to render
// chosen ones as colour); empty for a file of light.
std::string inks_problem(const OIIO::ImageSpec& spec, const std::string& format, const std::string& path);

// Marks `spec`, an output's header with its channels, from a Source of `inks`: a TIFF whose channels are
// three of them is written separated, naming them as inks, as the image library's own conversion writes
// it (beside alpha its writer would name that an ink too); no file claims the Source's separation
// otherwise.
void mark_inks(const std::vector<std::string>& inks, const std::string& format_name, OIIO::ImageSpec& spec);

// Where the written file, whose header reads back as `back`, names the Source's `inks` among `channels`
// otherwise (a PNG's R, G, B), says so in `notes` and names those channels as the file does.
void say_renamed_inks(const std::vector<std::string>& inks, const OIIO::ImageSpec& back,
                      const std::string& format_name, const std::string& path,
                      std::vector<Output_Channel>& channels, std::vector<std::string>& notes);

} // namespace kv::render
