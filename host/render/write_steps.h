#pragma once
// The steps of writing the output (image_write.h) before its rows: where the render lands in the file,
// the layout the render asks for, and the header the file gets. Only the renderer's writing includes it.

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "image_write.h"

namespace kv::render {

// Where the render lands in the file: the rendered pixels in the file's coordinates (the Source's, for
// its kept channels), the file's pixels (written_window), and the part of the render the file holds, in
// the image's coordinates.
struct Placement {
    OfxRectI bounds; // the image's
    File_Window rendered;
    File_Window written;
    OfxRectI shown;
    // The image's pixel at file column fx and row fy, which may lie outside its bounds.
    int image_x(int fx) const { return bounds.x1 + (fx - rendered.x); }
    int image_y(int fy) const { return bounds.y2 - 1 - (fy - rendered.y); }
};

// Places `image` within `display` (empty: the image's own bounds as the whole frame); says where the
// file holds the display window's pixels instead of the rendered ones.
Placement place_render(const Output_Plan& plan, const host::Image_Buffer& image, const File_Window& display,
                       Write_Report& report);

// The channels written: the plan's, with alpha or colour that the render added.
struct Found_Layout {
    bool grey = false;
    bool alpha = false;
    int bits_per_sample = 0; // of the channels' one integer format: the plan's, or more (0: none)
    int colour_count = 0;    // the render's channels at the front of `channels`; the kept ones follow
    std::vector<Output_Channel> channels;
};

// Looks at what the file holds of the render for alpha where the Source has none and colour where it
// is grey, and says the changes and the kept channels.
Found_Layout find_layout(const Output_Plan& plan, const host::Image_Buffer& image, const Placement& place,
                         Write_Report& report);

// The file's header but for the Source's: its channels, their formats and the windows where `writer`
// takes them.
OIIO::ImageSpec output_spec(const Output_Plan& plan, const OIIO::ImageOutput& writer, const Placement& place,
                            const File_Window& display, const Found_Layout& layout);

// Carries the Source's header onto `spec`: its metadata (compression only into a file of its format),
// the pixel aspect rendered at, its depth channel's mark. Says where the format holds no tiles of the
// Source's size. False with `error` where the Source cannot be opened.
bool carry_header(const Output_Plan& plan, const host::Image_Buffer& image, const Found_Layout& layout,
                  OIIO::ImageSpec& spec, Write_Report& report, std::string& error);

// Marks the file as written by this program now, with its alpha straight where it is, and its bits.
void mark_writing(const Output_Plan& plan, const Found_Layout& layout, OIIO::ImageSpec& spec);

// `values` as channels of `type` store them: rounded to the type's steps, clipped to 0 .. 1 in an
// integer type, as the library converts them.
void store(std::vector<float>& values, OIIO::TypeDesc type, std::vector<unsigned char>& scratch);

} // namespace kv::render
