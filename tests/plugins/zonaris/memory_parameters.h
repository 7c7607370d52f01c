#pragma once
// Parameters that keep their values in memory and record every call the effect makes on them, so
// that Zonaris_Plugin can be driven without a host: a test reads and writes values by unique name and
// reads back which parameters were enabled, which were read, and in what order.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/parameter_factory.h"

namespace kv::test {

class Memory_Parameter_Factory : public Parameter_Factory {
public:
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
    std::list<Parameter*> parameters() const override { return created_; }

    // Values by unique name, starting at the declared defaults: one number for the number kinds
    // (choices by index, checkboxes 0 or 1, layers 1 when connected), two for a point, four for a
    // colour.
    std::map<std::string, std::vector<double>> values;
    // Display ranges the effect set, by unique name.
    std::map<std::string, std::vector<double>> display_ranges;
    // The last enabled state each parameter was given, by unique name.
    std::map<std::string, bool> enabled;
    // Every call in order: "enable NAME 1", "get NAME", "set NAME", "display NAME".
    std::vector<std::string> calls;

private:
    std::list<Parameter*> created_;
};

} // namespace kv::test
