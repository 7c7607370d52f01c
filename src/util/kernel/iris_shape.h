#pragma once
// The shape of the polygonal iris as an effect's parameters set it, one record that the kernels
// drawing or spreading through the iris take whole.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kv {

struct Iris_Shape {
    std::int32_t facets = 0;
    double angle = 0.0;             // radians
    double rounded = 0.0;           // 0 straight facets .. 1 circular
    double border_thickness = 0.0;  // ring width as a fraction of the radius
    double border_brightness = 0.0; // -1 .. 1
    double aspect = 0.0;            // x/y: horizontal radius grows with 1 + a, vertical with 1 - a
};

// The iris angle in radians, as the kernels take it, from the effects' "angle" in degrees (the
// opposite sense). An angle beyond a turn is first reduced to one exactly (fmod is exact), so that a
// huge angle is drawn at the angle it stands for: its product with pi would have lost that, or
// overflowed single precision. Angles within a turn pass as they are; an angle that is not finite has
// no direction and counts as 0.
inline double iris_angle_radians(double degrees)
{
    if (!std::isfinite(degrees)) return 0.0;
    const double within_a_turn = std::fabs(degrees) <= 360.0 ? degrees : std::fmod(degrees, 360.0);
    return within_a_turn * -std::numbers::pi / 180.0;
}

// The shape with each value rounded to single precision. The iris views and the whole Nebulite blur
// have always drawn from such values; rounding here keeps their frames as they were.
inline Iris_Shape in_single_precision(Iris_Shape s)
{
    s.angle = static_cast<float>(s.angle);
    s.rounded = static_cast<float>(s.rounded);
    s.border_thickness = static_cast<float>(s.border_thickness);
    s.border_brightness = static_cast<float>(s.border_brightness);
    s.aspect = static_cast<float>(s.aspect);
    return s;
}

} // namespace kv
