#pragma once
// What planning and writing the output share inside the renderer: which channel types hold which, and
// the layout a file format holds of the one wanted. Only output_plan.cpp and image_write.cpp include it.

#include <OpenImageIO/typedesc.h>

#include <string>
#include <vector>

#include "image_write.h"

namespace kv::render {

// Whether type `a` holds every value of type `b` (8-bit values in half, say).
bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b);
bool is_integer(OIIO::TypeDesc type);

// Turns the wanted layout (grey or colour, with alpha or not) into one the plan's format holds,
// nothing dropped where another layout holds it all; every change is added to `notes` (nothing lost)
// or `warnings`. False when the format holds no layout of colour at all.
bool hold_layout(const Output_Plan& plan, bool& grey, bool& alpha, std::vector<std::string>& notes,
                 std::vector<std::string>& warnings);

} // namespace kv::render
