#pragma once
// Parameters bound to the host's parameters of one effect instance. Reads are made at the time of
// the action the calling thread serves (action_time), so animated values match the frame being
// rendered even while another thread serves an action at another time; writes go through
// run_parameter_write.

#include <functional>

#include "base/parameter.h"
#include "ofxs_clip.h"
#include "ofxs_image_effect.h"
#include "ofxs_param.h"

namespace kv {

// Runs a host write. On a Fusion host a disabled parameter is enabled for the duration of the write,
// and disabled again whether or not the write succeeds.
void run_parameter_write(OFX::Param& param, const std::function<void()>& job);

class Parameter_OFX : public virtual Parameter {
public:
    void set_enabled(bool enabled) override;
    void set_secret(bool secret) override;

    OFX::Param* param = nullptr; // the host's parameter, not owned; null for kinds without one

protected:
    explicit Parameter_OFX(OFX::Param* host_param) : param(host_param) {}
};

class Group_Parameter_OFX : public Group_Parameter, public Parameter_OFX {
public:
    Group_Parameter_OFX(const Group_Parameter_Description& d, OFX::GroupParam* p)
        : Group_Parameter(d), Parameter_OFX(p), group(p)
    {}
    void set_enabled(bool) override {} // groups are never disabled
    OFX::GroupParam* group;
};

class Group_End_Parameter_OFX : public Group_End_Parameter, public Parameter_OFX {
public:
    explicit Group_End_Parameter_OFX(const Group_End_Parameter_Description& d)
        : Group_End_Parameter(d), Parameter_OFX(nullptr)
    {}
};

class Rgb_Parameter_OFX : public Rgb_Parameter, public Parameter_OFX {
public:
    Rgb_Parameter_OFX(const Rgb_Parameter_Description& d, OFX::RGBParam* p)
        : Rgb_Parameter(d), Parameter_OFX(p), rgb(p)
    {}
    void set_value(Rgb_Parameter_Pixel value) override;
    Rgb_Parameter_Pixel get_value() override;
    OFX::RGBParam* rgb;
};

class Rgba_Parameter_OFX : public Rgba_Parameter, public Parameter_OFX {
public:
    Rgba_Parameter_OFX(const Rgba_Parameter_Description& d, OFX::RGBAParam* p)
        : Rgba_Parameter(d), Parameter_OFX(p), rgba(p)
    {}
    void set_value(Rgba_Parameter_Pixel value) override;
    Rgba_Parameter_Pixel get_value() override;
    OFX::RGBAParam* rgba;
};

class Int_Parameter_OFX : public Int_Parameter, public Parameter_OFX {
public:
    Int_Parameter_OFX(const Int_Parameter_Description& d, OFX::IntParam* p)
        : Int_Parameter(d), Parameter_OFX(p), integer(p)
    {}
    int get_value() override;
    void set_value(int value) override;
    void set_display_range(int minimum, int maximum) override;
    void set_range(int minimum, int maximum) override;
    OFX::IntParam* integer;
};

class Float_Parameter_OFX : public Float_Parameter, public Parameter_OFX {
public:
    Float_Parameter_OFX(const Float_Parameter_Description& d, OFX::DoubleParam* p)
        : Float_Parameter(d), Parameter_OFX(p), number(p)
    {}
    double get_value() override;
    double get_display_min() override;
    double get_display_max() override;
    void set_value(double value) override;
    void set_range(double minimum, double maximum) override;
    void set_display_range(double minimum, double maximum) override;
    void set_precision(int digits) override;
    OFX::DoubleParam* number;
};

class Angle_Parameter_OFX : public Angle_Parameter, public Parameter_OFX {
public:
    Angle_Parameter_OFX(const Angle_Parameter_Description& d, OFX::DoubleParam* p)
        : Angle_Parameter(d), Parameter_OFX(p), number(p)
    {}
    double get_value() override;
    void set_value(double value) override;
    void set_range(double minimum, double maximum) override;
    void set_display_range(double minimum, double maximum) override;
    void set_precision(int digits) override;
    OFX::DoubleParam* number;
};

class Checkbox_Parameter_OFX : public Checkbox_Parameter, public Parameter_OFX {
public:
    Checkbox_Parameter_OFX(const Checkbox_Parameter_Description& d, OFX::BooleanParam* p)
        : Checkbox_Parameter(d), Parameter_OFX(p), boolean(p)
    {}
    bool get_value() override;
    void set_value(bool value) override;
    OFX::BooleanParam* boolean;
};

class Button_Parameter_OFX : public Button_Parameter, public Parameter_OFX {
public:
    Button_Parameter_OFX(const Button_Parameter_Description& d, OFX::PushButtonParam* p)
        : Button_Parameter(d), Parameter_OFX(p), button(p)
    {}
    OFX::PushButtonParam* button;
};

class Choice_Parameter_OFX : public Choice_Parameter, public Parameter_OFX {
public:
    Choice_Parameter_OFX(const Choice_Parameter_Description& d, OFX::ChoiceParam* p)
        : Choice_Parameter(d), Parameter_OFX(p), choice(p)
    {}
    int get_value() override;
    void set_value(int index) override;
    OFX::ChoiceParam* choice;
};

// Reads convert the host's value into pixels of the source clip's region, y counted downwards.
class Point_2d_Parameter_OFX : public Point_2d_Parameter, public Parameter_OFX {
public:
    Point_2d_Parameter_OFX(const Point_2d_Parameter_Description& d, OFX::Double2DParam* p,
                           OFX::ImageEffect* effect_)
        : Point_2d_Parameter(d), Parameter_OFX(p), point(p), effect(effect_)
    {}
    Point_2d_Value get_value() override;
    void set_value(double x, double y) override; // written unchanged, no conversion
    OFX::Double2DParam* point;
    OFX::ImageEffect* effect;
};

class Layer_Parameter_OFX : public Layer_Parameter, public Parameter_OFX {
public:
    Layer_Parameter_OFX(const Layer_Parameter_Description& d, OFX::Clip* clip_)
        : Layer_Parameter(d), Parameter_OFX(nullptr), clip(clip_)
    {}
    bool is_connected() override;
    OFX::Clip* clip;
};

class Custom_Parameter_OFX : public Custom_Parameter, public Parameter_OFX {
public:
    Custom_Parameter_OFX(const Custom_Parameter_Description& d, Custom_Parameter_Implementation& impl)
        : Custom_Parameter(d), Parameter_OFX(nullptr)
    {
        implementation = &impl;
    }
};

} // namespace kv
