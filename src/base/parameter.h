#pragma once
// The parameter interface that effects see, and one interface per parameter kind. Effects hold
// these; the objects behind them are either declaration-only (void_parameter.h) or bound to a host
// parameter (base/openfx/ofx_parameter.h).

#include "base/parameter_description.h"
#include "util/pixel/pixel.h"

namespace kv {

using Rgb_Parameter_Pixel = Pixel_Rgb_Aos<Rgb_Layout<0, 1, 2, 3>, float, false, 0, 1>;
using Rgba_Parameter_Pixel = Pixel_Rgb_Aos<Rgb_Layout<0, 1, 2, 3>, float, true, 0, 1>;

class Parameter {
public:
    virtual ~Parameter() = default;
    virtual const Parameter_Description& description() const = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual void set_secret(bool secret) = 0;

protected:
    Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;
};

// Each kind keeps its own copy of its record and answers it from description().
template <class Record>
class Described_Parameter : public virtual Parameter {
public:
    const Record& description() const override { return description_; }

protected:
    explicit Described_Parameter(const Record& description) : description_(description) {}

private:
    Record description_;
};

class Group_Parameter : public Described_Parameter<Group_Parameter_Description> {
protected:
    using Described_Parameter::Described_Parameter;
};

class Group_End_Parameter : public Described_Parameter<Group_End_Parameter_Description> {
protected:
    using Described_Parameter::Described_Parameter;
};

class Rgb_Parameter : public Described_Parameter<Rgb_Parameter_Description> {
public:
    virtual void set_value(Rgb_Parameter_Pixel value) = 0;
    virtual Rgb_Parameter_Pixel get_value() = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

class Rgba_Parameter : public Described_Parameter<Rgba_Parameter_Description> {
public:
    virtual void set_value(Rgba_Parameter_Pixel value) = 0;
    virtual Rgba_Parameter_Pixel get_value() = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

class Int_Parameter : public Described_Parameter<Int_Parameter_Description> {
public:
    virtual int get_value() = 0;
    virtual void set_value(int value) = 0;
    virtual void set_display_range(int minimum, int maximum) = 0;
    virtual void set_range(int minimum, int maximum) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

class Float_Parameter : public Described_Parameter<Float_Parameter_Description> {
public:
    virtual double get_value() = 0;
    virtual double get_display_min() = 0;
    virtual double get_display_max() = 0;
    virtual void set_value(double value) = 0;
    virtual void set_range(double minimum, double maximum) = 0;
    virtual void set_display_range(double minimum, double maximum) = 0;
    virtual void set_precision(int digits) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

// Degrees.
class Angle_Parameter : public Described_Parameter<Angle_Parameter_Description> {
public:
    virtual double get_value() = 0;
    virtual void set_value(double value) = 0;
    virtual void set_range(double minimum, double maximum) = 0;
    virtual void set_display_range(double minimum, double maximum) = 0;
    virtual void set_precision(int digits) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

class Checkbox_Parameter : public Described_Parameter<Checkbox_Parameter_Description> {
public:
    virtual bool get_value() = 0;
    virtual void set_value(bool value) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

class Choice_Parameter : public Described_Parameter<Choice_Parameter_Description> {
public:
    virtual int get_value() = 0; // index of the chosen option
    virtual void set_value(int index) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

// Values are pixels of the source image, y counted downwards from its top.
class Point_2d_Parameter : public Described_Parameter<Point_2d_Parameter_Description> {
public:
    virtual Point_2d_Value get_value() = 0;
    virtual void set_value(double x, double y) = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

// An extra image input of the effect.
class Layer_Parameter : public Described_Parameter<Layer_Parameter_Description> {
public:
    virtual bool is_connected() = 0;

protected:
    using Described_Parameter::Described_Parameter;
};

// A press reaches the effect as a parameter change.
class Button_Parameter : public Described_Parameter<Button_Parameter_Description> {
protected:
    using Described_Parameter::Described_Parameter;
};

class Custom_Parameter;

// What a custom parameter would delegate to; no effect uses one, so it only links back.
class Custom_Parameter_Implementation {
public:
    virtual ~Custom_Parameter_Implementation() = default;
    Custom_Parameter* parameter = nullptr;
};

class Custom_Parameter : public Described_Parameter<Custom_Parameter_Description> {
public:
    Custom_Parameter_Implementation* implementation = nullptr;

protected:
    using Described_Parameter::Described_Parameter;
};

} // namespace kv
