/*
 * Declaration-only implementations of each parameter interface, and the factory that builds them.
 * Each Void class joins its kind interface with Parameter_Void, which refuses enabled and secret
 * changes once for all kinds. It then overrides only the value members of its own interface, and
 * their bodies assert. Parameter_Factory_Void implements every create operation this way and keeps
 * the created objects in creation order without owning them.
 */
#pragma once
// Declaration-only parameters: used while an effect describes itself to the host. They carry only
// their description; any attempt to read or change a value is a programming error and asserts.

#include <list>
#include <memory>

#include "base/parameter.h"
#include "base/parameter_factory.h"

namespace kv {

// Parameter is a virtual base so that this class and each kind interface share one Parameter part.
// That sharing is what lets these two overrides serve every Void class and lets make convert a
// Concrete pointer to Parameter*.
class Parameter_Void : public virtual Parameter {
public:
    void set_enabled(bool) override;
    void set_secret(bool) override;
};

// Groups, group ends and buttons have no value to refuse, so these classes add nothing beyond
// forwarding the description.
class Group_Parameter_Void : public Group_Parameter, public Parameter_Void {
public:
    explicit Group_Parameter_Void(const Group_Parameter_Description& d) : Group_Parameter(d) {}
};

class Group_End_Parameter_Void : public Group_End_Parameter, public Parameter_Void {
public:
    explicit Group_End_Parameter_Void(const Group_End_Parameter_Description& d) : Group_End_Parameter(d) {}
};

class Rgb_Parameter_Void : public Rgb_Parameter, public Parameter_Void {
public:
    explicit Rgb_Parameter_Void(const Rgb_Parameter_Description& d) : Rgb_Parameter(d) {}
    void set_value(Rgb_Parameter_Pixel) override;
    Rgb_Parameter_Pixel get_value() override;
};

class Rgba_Parameter_Void : public Rgba_Parameter, public Parameter_Void {
public:
    explicit Rgba_Parameter_Void(const Rgba_Parameter_Description& d) : Rgba_Parameter(d) {}
    void set_value(Rgba_Parameter_Pixel) override;
    Rgba_Parameter_Pixel get_value() override;
};

class Int_Parameter_Void : public Int_Parameter, public Parameter_Void {
public:
    explicit Int_Parameter_Void(const Int_Parameter_Description& d) : Int_Parameter(d) {}
    int get_value() override;
    void set_value(int) override;
    void set_display_range(int, int) override;
    void set_range(int, int) override;
};

class Float_Parameter_Void : public Float_Parameter, public Parameter_Void {
public:
    explicit Float_Parameter_Void(const Float_Parameter_Description& d) : Float_Parameter(d) {}
    double get_value() override;
    double get_display_min() override;
    double get_display_max() override;
    void set_value(double) override;
    void set_range(double, double) override;
    void set_display_range(double, double) override;
    void set_precision(int) override;
};

class Angle_Parameter_Void : public Angle_Parameter, public Parameter_Void {
public:
    explicit Angle_Parameter_Void(const Angle_Parameter_Description& d) : Angle_Parameter(d) {}
    double get_value() override;
    void set_value(double) override;
    void set_range(double, double) override;
    void set_display_range(double, double) override;
    void set_precision(int) override;
};

class Checkbox_Parameter_Void : public Checkbox_Parameter, public Parameter_Void {
public:
    explicit Checkbox_Parameter_Void(const Checkbox_Parameter_Description& d) : Checkbox_Parameter(d) {}
    bool get_value() override;
    void set_value(bool) override;
};

// Like the group kinds, only the constructor is needed, because the button interface exposes no
// value here.
class Button_Parameter_Void : public Button_Parameter, public Parameter_Void {
public:
    explicit Button_Parameter_Void(const Button_Parameter_Description& d) : Button_Parameter(d) {}
};

class Choice_Parameter_Void : public Choice_Parameter, public Parameter_Void {
public:
    explicit Choice_Parameter_Void(const Choice_Parameter_Description& d) : Choice_Parameter(d) {}
    int get_value() override;
    void set_value(int) override;
};

class Point_2d_Parameter_Void : public Point_2d_Parameter, public Parameter_Void {
public:
    explicit Point_2d_Parameter_Void(const Point_2d_Parameter_Description& d) : Point_2d_Parameter(d) {}
    Point_2d_Value get_value() override;
    void set_value(double, double) override;
};

class Layer_Parameter_Void : public Layer_Parameter, public Parameter_Void {
public:
    explicit Layer_Parameter_Void(const Layer_Parameter_Description& d) : Layer_Parameter(d) {}
    bool is_connected() override;
};

class Custom_Parameter_Void : public Custom_Parameter, public Parameter_Void {
public:
    // Nested so that each void custom parameter can own one instance as its member
    // implementation_.
    class Custom_Parameter_Implementation_Void : public Custom_Parameter_Implementation {};

    // Defined out of line, because the constructor body must point implementation at the member.
    explicit Custom_Parameter_Void(const Custom_Parameter_Description& d);

private:
    // Members are built after the bases, so this object already exists when the constructor body
    // takes its address.
    Custom_Parameter_Implementation_Void implementation_;
};

// Copying stays forbidden by the base; this default constructor is public, while the base's is
// protected.
class Parameter_Factory_Void : public Parameter_Factory {
public:
    Parameter_Factory_Void() = default;
    std::unique_ptr<Group_Parameter> create_group(const Group_Parameter_Description&) override;
    std::unique_ptr<Group_End_Parameter> create_group_end(const Group_End_Parameter_Description&) override;
    std::unique_ptr<Rgb_Parameter> create_rgb(const Rgb_Parameter_Description&) override;
    std::unique_ptr<Rgba_Parameter> create_rgba(const Rgba_Parameter_Description&) override;
    std::unique_ptr<Int_Parameter> create_int(const Int_Parameter_Description&) override;
    std::unique_ptr<Float_Parameter> create_float(const Float_Parameter_Description&) override;
    std::unique_ptr<Angle_Parameter> create_angle(const Angle_Parameter_Description&) override;
    std::unique_ptr<Checkbox_Parameter> create_checkbox(const Checkbox_Parameter_Description&) override;
    std::unique_ptr<Button_Parameter> create_button(const Button_Parameter_Description&) override;
    std::unique_ptr<Choice_Parameter> create_choice(const Choice_Parameter_Description&) override;
    std::unique_ptr<Point_2d_Parameter> create_point_2d(const Point_2d_Parameter_Description&) override;
    std::unique_ptr<Layer_Parameter> create_layer(const Layer_Parameter_Description&) override;
    std::unique_ptr<Custom_Parameter> create_custom(Custom_Parameter_Implementation&,
                                                    const Custom_Parameter_Description&) override;
    // Returns by value, so a caller holds a snapshot that later creations do not change; the
    // pointers in it are still non-owning.
    std::list<Parameter*> parameters() const override { return parameters_; }

private:
    // The shared builder behind every create_ operation; it is private, so callers use the typed
    // operations.
    template <class Kind, class Concrete, class Record>
    std::unique_ptr<Kind> make(const Record& record);

    // Non-owning pointers in creation order; an entry is added only after its object has been
    // built.
    std::list<Parameter*> parameters_;
};

} // namespace kv
