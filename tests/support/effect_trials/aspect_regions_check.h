#pragma once
// An effect's regions at the pixel aspects that make a source's canonical region fractional (one
// canonical unit is five pixels at aspect 0.2) or its products inexact in binary (720 x 1.4568 /
// 1.4568 is not 720), measured in pixels through the in-process host: the output a render makes and
// the Source's region of interest for it.

#include <memory>
#include <string>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

struct Aspect_Case {
    double pixel_aspect;
    OfxRectI bounds; // the Source's, in pixels
};

// PAL's 1.0926, 1.4568, 0.9, 2 and 0.2, each with a source of its own.
extern const Aspect_Case aspect_cases[5];

// A textured, partly bright source for `c`, at its pixel aspect.
std::shared_ptr<host::Image_Buffer> aspect_source(const Aspect_Case& c);

struct Region_Pixels {
    OfxRectI source;   // the Source as the host scales it: the pixels the effect is given
    OfxRectI output;   // the output the host made for the effect's region of definition
    OfxRectI interest; // the Source's region of interest for that output, in the Source's pixels
};

// Renders `instance` (its Source connected to `source`) at `scale` and measures; the render must succeed.
Region_Pixels region_pixels(host::Instance& instance, const host::Image_Buffer& source, double scale);

// `r` widened by `x` pixels on the left and right and `y` at the top and bottom.
OfxRectI widened(const OfxRectI& r, long long x, long long y);

// "x1,y1 x2,y2": rectangles compared as text read well when they differ.
std::string text(const OfxRectI& r);

} // namespace kv::test
