#pragma once
// Description records of effect parameters: what an effect states about each parameter (label, host
// name, defaults, ranges, options). Plain values, copied into every parameter object and read by the
// declaration to the host and by the host-backed parameter factory.

#include <cstdint>
#include <list>
#include <string>

namespace kv {

struct Parameter_Description {
    // The unique name is the given name, or the label when none is given, with every blank
    // (0x20 only) replaced by '_': it is the parameter's key on the host.
    Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);

    std::string label;
    std::string unique_name;
    std::uint64_t id = 0;
    // Carried for the effects' own use; nothing in the framework reads them.
    bool spare_flag_1 = true;
    bool spare_flag_2 = false;
    bool spare_flag_3 = false;
    bool collapsed = true; // groups only: declared closed when set
    bool enabled = true;
    bool visible = true; // declared secret when clear
};

struct Group_Parameter_Description : Parameter_Description {
    Group_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
};

struct Group_End_Parameter_Description : Parameter_Description {
    Group_End_Parameter_Description(const std::string& label, const std::string& unique_name,
                                    std::uint64_t id);
};

struct Checkbox_Parameter_Description : Parameter_Description {
    Checkbox_Parameter_Description(const std::string& label, const std::string& unique_name,
                                   std::uint64_t id);
    bool default_value = false;
};

struct Layer_Parameter_Description : Parameter_Description {
    Layer_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    bool temporal_clip_access = false;
    bool is_mask = false;
};

struct Int_Parameter_Description : Parameter_Description {
    Int_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    std::int32_t default_value;
    std::int32_t min;
    std::int32_t max;
    std::int32_t display_min;
    std::int32_t display_max;
};

struct Float_Parameter_Description : Parameter_Description {
    Float_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    bool spare_flag_4 = false;
    bool spare_flag_5 = false;
    std::int32_t precision = 2; // not declared to the host
    double default_value;
    double min;
    double max;
    double display_min;
    double display_max;
};

// Values in degrees.
struct Angle_Parameter_Description : Parameter_Description {
    Angle_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    std::int32_t precision = 2; // not declared to the host
    double default_value;
    double min;
    double max;
    double display_min;
    double display_max;
};

struct Choice_Parameter_Description : Parameter_Description {
    Choice_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    std::list<std::string> options;
    std::int32_t default_value = 0; // index into options
};

struct Rgb_Value {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

struct Rgba_Value {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
};

struct Point_2d_Value {
    double x = 0.0;
    double y = 0.0;
};

struct Rgb_Parameter_Description : Parameter_Description {
    Rgb_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
    Rgb_Value default_value;
};

struct Rgba_Parameter_Description : Parameter_Description {
    Rgba_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id,
                               std::uint64_t second_id);
    Rgba_Value default_value;
    std::uint64_t second_id;
};

struct Point_2d_Parameter_Description : Parameter_Description {
    Point_2d_Parameter_Description(const std::string& label, const std::string& unique_name,
                                   std::uint64_t id);
    Point_2d_Value default_value{0.5, 0.5};
    bool spare_flag_4 = false;
};

struct Button_Parameter_Description : Parameter_Description {
    Button_Parameter_Description(const std::string& label, const std::string& unique_name,
                                 const std::string& button_text, std::uint64_t id);
    std::string button_text; // shown on the button in place of the label
};

struct Custom_Parameter_Description : Parameter_Description {
    Custom_Parameter_Description(const std::string& label, const std::string& unique_name, std::uint64_t id);
};

} // namespace kv
