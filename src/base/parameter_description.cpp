/*
 * Builds the description records of effect parameters. Every record constructor passes through the
 * base constructor, which stores the label as given and derives the host key from the given name
 * or the label with make_unique_name. Each kind then sets its own defaults. The numeric kinds open
 * their value and display ranges as wide as their type allows, so an effect narrows only the
 * bounds it needs.
 */
#include "base/parameter_description.h"

#include <cfloat>
#include <limits>

namespace kv {

namespace {

// Uses the given name unless it is empty, else the label, and swaps each space for an underscore;
// tabs and other whitespace are kept. Example: label "Blur Amount" with an empty name gives
// "Blur_Amount"; name "my key" gives "my_key". An empty label with an empty name gives an empty
// key.
std::string make_unique_name(const std::string& label, const std::string& unique_name)
{
    // A reference to one of the two arguments, so nothing is copied before the loop builds the
    // result.
    const std::string& chosen = unique_name.empty() ? label : unique_name;
    std::string result;
    result.reserve(chosen.size());
    for (char c : chosen)
        result.push_back(c == ' ' ? '_' : c);
    return result;
}

} // namespace

// Only unique_name is transformed; label and id are stored exactly as passed.
Parameter_Description::Parameter_Description(const std::string& label_, const std::string& unique_name_,
                                             std::uint64_t id_)
    : label(label_), unique_name(make_unique_name(label_, unique_name_)), id(id_)
{}

Group_Parameter_Description::Group_Parameter_Description(const std::string& l, const std::string& n,
                                                         std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

Group_End_Parameter_Description::Group_End_Parameter_Description(const std::string& l, const std::string& n,
                                                                 std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

Checkbox_Parameter_Description::Checkbox_Parameter_Description(const std::string& l, const std::string& n,
                                                               std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

Layer_Parameter_Description::Layer_Parameter_Description(const std::string& l, const std::string& n,
                                                         std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

// Integer defaults: value 0, and both the real and the display range span the whole int32 range.
Int_Parameter_Description::Int_Parameter_Description(const std::string& l, const std::string& n,
                                                     std::uint64_t i)
    : Parameter_Description(l, n, i),
      default_value(0),
      min(std::numeric_limits<std::int32_t>::min()),
      max(std::numeric_limits<std::int32_t>::max()),
      display_min(std::numeric_limits<std::int32_t>::min()),
      display_max(std::numeric_limits<std::int32_t>::max())
{}

// -DBL_MAX is the most negative finite double, unlike DBL_MIN, which is the smallest positive one;
// the range therefore covers every finite value.
Float_Parameter_Description::Float_Parameter_Description(const std::string& l, const std::string& n,
                                                         std::uint64_t i)
    : Parameter_Description(l, n, i),
      default_value(0.0),
      min(-DBL_MAX),
      max(DBL_MAX),
      display_min(-DBL_MAX),
      display_max(DBL_MAX)
{}

// The value range is unbounded, but the display range covers one turn from 0 to 360 degrees, so
// values outside the slider's span still fit the range.
Angle_Parameter_Description::Angle_Parameter_Description(const std::string& l, const std::string& n,
                                                         std::uint64_t i)
    : Parameter_Description(l, n, i),
      default_value(0.0),
      min(-DBL_MAX),
      max(DBL_MAX),
      display_min(0.0),
      display_max(360.0)
{}

Choice_Parameter_Description::Choice_Parameter_Description(const std::string& l, const std::string& n,
                                                           std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

Rgb_Parameter_Description::Rgb_Parameter_Description(const std::string& l, const std::string& n,
                                                     std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

// Stores a second id beside the base id; this constructor does nothing else with it.
Rgba_Parameter_Description::Rgba_Parameter_Description(const std::string& l, const std::string& n,
                                                       std::uint64_t i, std::uint64_t second)
    : Parameter_Description(l, n, i), second_id(second)
{}

Point_2d_Parameter_Description::Point_2d_Parameter_Description(const std::string& l, const std::string& n,
                                                               std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

// Here the button text comes third and the id fourth, unlike every other constructor, where the id
// directly follows the name.
Button_Parameter_Description::Button_Parameter_Description(const std::string& l, const std::string& n,
                                                           const std::string& text, std::uint64_t i)
    : Parameter_Description(l, n, i), button_text(text)
{}

Custom_Parameter_Description::Custom_Parameter_Description(const std::string& l, const std::string& n,
                                                           std::uint64_t i)
    : Parameter_Description(l, n, i)
{}

} // namespace kv
