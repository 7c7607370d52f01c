#include "base/openfx/ofx_parameter.h"

#include <algorithm>
#include <cmath>

#include "base/host_recognition.h"
#include "base/openfx/ofx_action_time.h"
#include "base/openfx/ofx_host_context.h"
#include "ofxs_exception.h"
#include "util/assert.h"
#include "util/log.h"

namespace kv {

namespace {

// A colour component as the effects compute with it. The host may hold any double; a colour beyond a
// million has no use, and once premultiplied, linearised, weighted and summed over a frame in single
// precision it would come out as infinity or not a number all over the output. Not a number reads as 0.
float colour_component(double v)
{
    constexpr double limit = 1e6;
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v, -limit, limit));
}

} // namespace

void run_parameter_write(OFX::Param& param, const std::function<void()>& job)
{
    if (!host_is_fusion() || param.getIsEnable()) {
        job();
        return;
    }
    // Fusion ignores writes to disabled parameters.
    param.setEnabled(true);
    try {
        job();
    } catch (...) {
        try {
            param.setEnabled(false);
        } catch (...) {
            // The write's own failure is the one to report.
        }
        throw;
    }
    param.setEnabled(false);
}

void Parameter_OFX::set_enabled(bool enabled)
{
    if (param != nullptr) param->setEnabled(enabled);
}

void Parameter_OFX::set_secret(bool secret)
{
    if (param != nullptr) param->setIsSecret(secret);
}

void Rgb_Parameter_OFX::set_value(Rgb_Parameter_Pixel v)
{
    run_parameter_write(*param, [&] { rgb->setValue(v.r(), v.g(), v.b()); });
}

Rgb_Parameter_Pixel Rgb_Parameter_OFX::get_value()
{
    double r = 0.0, g = 0.0, b = 0.0;
    rgb->getValueAtTime(action_time(), r, g, b);
    Rgb_Parameter_Pixel v{};
    v.r() = colour_component(r);
    v.g() = colour_component(g);
    v.b() = colour_component(b);
    return v;
}

void Rgba_Parameter_OFX::set_value(Rgba_Parameter_Pixel v)
{
    run_parameter_write(*param, [&] { rgba->setValue(v.r(), v.g(), v.b(), v.a()); });
}

Rgba_Parameter_Pixel Rgba_Parameter_OFX::get_value()
{
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    rgba->getValueAtTime(action_time(), r, g, b, a);
    Rgba_Parameter_Pixel v{};
    v.r() = colour_component(r);
    v.g() = colour_component(g);
    v.b() = colour_component(b);
    v.a() = colour_component(a);
    return v;
}

int Int_Parameter_OFX::get_value()
{
    return integer->getValueAtTime(action_time());
}

void Int_Parameter_OFX::set_value(int value)
{
    run_parameter_write(*param, [&] { integer->setValue(value); });
}

void Int_Parameter_OFX::set_display_range(int minimum, int maximum)
{
    run_parameter_write(*param, [&] { integer->setDisplayRange(minimum, maximum); });
}

void Int_Parameter_OFX::set_range(int minimum, int maximum)
{
    run_parameter_write(*param, [&] { integer->setRange(minimum, maximum); });
}

double Float_Parameter_OFX::get_value()
{
    return number->getValueAtTime(action_time());
}

double Float_Parameter_OFX::get_display_min()
{
    double minimum = 0.0, maximum = 0.0;
    number->getDisplayRange(minimum, maximum);
    return minimum;
}

double Float_Parameter_OFX::get_display_max()
{
    double minimum = 0.0, maximum = 0.0;
    number->getDisplayRange(minimum, maximum);
    return maximum;
}

void Float_Parameter_OFX::set_value(double value)
{
    run_parameter_write(*param, [&] { number->setValue(value); });
}

void Float_Parameter_OFX::set_range(double minimum, double maximum)
{
    run_parameter_write(*param, [&] { number->setRange(minimum, maximum); });
}

void Float_Parameter_OFX::set_display_range(double minimum, double maximum)
{
    run_parameter_write(*param, [&] { number->setDisplayRange(minimum, maximum); });
}

void Float_Parameter_OFX::set_precision(int digits)
{
    run_parameter_write(*param, [&] { number->setDigits(digits); });
}

double Angle_Parameter_OFX::get_value()
{
    return number->getValueAtTime(action_time());
}

void Angle_Parameter_OFX::set_value(double value)
{
    run_parameter_write(*param, [&] { number->setValue(value); });
}

void Angle_Parameter_OFX::set_range(double minimum, double maximum)
{
    run_parameter_write(*param, [&] { number->setRange(minimum, maximum); });
}

void Angle_Parameter_OFX::set_display_range(double minimum, double maximum)
{
    run_parameter_write(*param, [&] { number->setDisplayRange(minimum, maximum); });
}

void Angle_Parameter_OFX::set_precision(int digits)
{
    run_parameter_write(*param, [&] { number->setDigits(digits); });
}

bool Checkbox_Parameter_OFX::get_value()
{
    return boolean->getValueAtTime(action_time());
}

void Checkbox_Parameter_OFX::set_value(bool value)
{
    run_parameter_write(*param, [&] {
        // Kept word for word, and written whatever the value: hosts' users know this log line.
        process_log().write("now really really turning off\n", 1);
        boolean->setValue(value);
    });
}

int Choice_Parameter_OFX::get_value()
{
    return choice->getValueAtTime(action_time());
}

void Choice_Parameter_OFX::set_value(int index)
{
    run_parameter_write(*param, [&] { choice->setValue(index); });
}

namespace {

// Fusion and DaVinci Resolve give points normalised to the source region.
bool host_gives_normalised_points()
{
    if (host_is_fusion()) return true;
    try {
        return host_is_resolve();
    } catch (...) {
        return false;
    }
}

} // namespace

Point_2d_Value Point_2d_Parameter_OFX::get_value()
{
    double x = 0.0, y = 0.0;
    point->getValueAtTime(action_time(), x, y);
    OFX::Clip* input_clip = nullptr;
    try {
        input_clip = effect->fetchClip(source_clip_name());
    } catch (const OFX::Exception::Suite&) {
        input_clip = nullptr;
    }
    ASSERT(input_clip);
    const OfxRectD region = input_clip->getRegionOfDefinition(action_time());
    const double width = region.x2 - region.x1;
    const double height = region.y2 - region.y1;
    if (host_gives_normalised_points()) {
        // Fractions of the source region, y measured up from its bottom.
        return Point_2d_Value{x * width, height - y * height};
    }
    // Canonical coordinates: y measured down from the region's top, wherever the region lies.
    return Point_2d_Value{x, region.y2 - y};
}

void Point_2d_Parameter_OFX::set_value(double x, double y)
{
    run_parameter_write(*param, [&] { point->setValue(x, y); });
}

bool Layer_Parameter_OFX::is_connected()
{
    return clip->isConnected();
}

} // namespace kv
