/*
 * Implements the in-memory parameter factory that tests use in place of a host. Each create_
 * method builds a concrete kind that inherits its parameter interface plus the shared
 * Memory_Parameter base. It records a raw pointer in created_ and hands ownership to the caller,
 * so parameters() only lists live objects while the caller keeps them. Constructors seed the
 * factory's values map with the description's defaults under the unique name. Getters and setters
 * then read and write that map through value(), which logs each access to calls. Because every map
 * is keyed by unique name, two parameters with the same name share one entry, and the later
 * constructor overwrites the earlier default.
 */
#include "memory_parameters.h"

#include <utility>

namespace kv::test {
namespace {

// What every kind shares: its factory, where its values and its calls are kept.
class Memory_Parameter : public virtual Parameter {
public:
    // Every parameter keeps a reference to the factory and writes into its public maps, so the
    // factory must outlive every parameter it made.
    explicit Memory_Parameter(Memory_Parameter_Factory& factory) : factory_(factory) {}

    // The enabled map keeps only the last state, while calls keeps every change in order. For
    // example, enabling then disabling "size" leaves enabled["size"] false and two entries,
    // "enable size 1" then "enable size 0".
    void set_enabled(bool enabled) override
    {
        factory_.enabled[name()] = enabled;
        factory_.calls.push_back("enable " + name() + (enabled ? " 1" : " 0"));
    }
    // Secret state is neither stored nor logged, so it never shows up in calls.
    void set_secret(bool) override {}

protected:
    // The unique name is the key into values, display_ranges and enabled, and it is the NAME
    // written in every calls entry.
    const std::string& name() const { return description().unique_name; }
    // The access is logged before the map is touched, so the log order matches the order of the
    // effect's calls. The map's operator[] inserts an empty vector for a name that no constructor
    // seeded.
    std::vector<double>& value(const char* call)
    {
        factory_.calls.push_back(std::string(call) + " " + name());
        return factory_.values[name()];
    }
    // Replaces the whole stored vector and logs "set NAME". For example, an Rgb set to (0.1, 0.2,
    // 0.3) stores exactly {0.1, 0.2, 0.3}.
    void set(std::vector<double> v) { value("set") = std::move(v); }
    Memory_Parameter_Factory& factory_;
};

// Group, Group_End, Button and Custom seed no value; the only recording they do is the base's
// set_enabled.
class Group : public Group_Parameter, public Memory_Parameter {
public:
    Group(const Group_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Group_Parameter(d), Memory_Parameter(f)
    {}
};

class Group_End : public Group_End_Parameter, public Memory_Parameter {
public:
    Group_End(const Group_End_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Group_End_Parameter(d), Memory_Parameter(f)
    {}
};

class Rgb : public Rgb_Parameter, public Memory_Parameter {
public:
    Rgb(const Rgb_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Rgb_Parameter(d), Memory_Parameter(f)
    {
        // A colour is stored as three doubles in red, green, blue order, so tests index it as 0,
        // 1, 2.
        f.values[name()] = {d.default_value.red, d.default_value.green, d.default_value.blue};
    }
    void set_value(Rgb_Parameter_Pixel v) override { set({v.r(), v.g(), v.b()}); }
    // Logs "get NAME", then narrows each stored double to float when building the pixel.
    Rgb_Parameter_Pixel get_value() override
    {
        const std::vector<double>& v = value("get");
        Rgb_Parameter_Pixel p{};
        p.r() = static_cast<float>(v[0]), p.g() = static_cast<float>(v[1]), p.b() = static_cast<float>(v[2]);
        return p;
    }
};

class Rgba : public Rgba_Parameter, public Memory_Parameter {
public:
    Rgba(const Rgba_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Rgba_Parameter(d), Memory_Parameter(f)
    {
        // Alpha is the fourth entry, after the three colour channels.
        f.values[name()] = {d.default_value.red, d.default_value.green, d.default_value.blue,
                            d.default_value.alpha};
    }
    void set_value(Rgba_Parameter_Pixel v) override { set({v.r(), v.g(), v.b(), v.a()}); }
    Rgba_Parameter_Pixel get_value() override
    {
        const std::vector<double>& v = value("get");
        Rgba_Parameter_Pixel p{};
        p.r() = static_cast<float>(v[0]), p.g() = static_cast<float>(v[1]), p.b() = static_cast<float>(v[2]);
        p.a() = static_cast<float>(v[3]);
        return p;
    }
};

class Int : public Int_Parameter, public Memory_Parameter {
public:
    Int(const Int_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Int_Parameter(d), Memory_Parameter(f)
    {
        // The int default is widened to double. get_value narrows back with static_cast, which
        // truncates toward zero, so a test that writes 2.7 makes the effect read 2.
        f.values[name()] = {static_cast<double>(d.default_value)};
    }
    int get_value() override { return static_cast<int>(value("get")[0]); }
    void set_value(int v) override { set({static_cast<double>(v)}); }
    // The range the effect shows is recorded and logged as "display NAME". set_range below is
    // ignored and not logged.
    void set_display_range(int lo, int hi) override
    {
        factory_.display_ranges[name()] = {static_cast<double>(lo), static_cast<double>(hi)};
        factory_.calls.push_back("display " + name());
    }
    void set_range(int, int) override {}
};

class Float : public Float_Parameter, public Memory_Parameter {
public:
    Float(const Float_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Float_Parameter(d), Memory_Parameter(f)
    {
        // The display range is seeded from the description so that get_display_min and
        // get_display_max answer before the effect sets one. With display_min 0 and display_max
        // 10, and a later set_display_range(2, 5), get_display_min returns 2.
        f.values[name()] = {d.default_value};
        f.display_ranges[name()] = {d.display_min, d.display_max};
    }
    double get_value() override { return value("get")[0]; }
    // Reading the display range logs nothing; only value() and the setters write to calls.
    double get_display_min() override { return factory_.display_ranges[name()][0]; }
    double get_display_max() override { return factory_.display_ranges[name()][1]; }
    void set_value(double v) override { set({v}); }
    void set_range(double, double) override {}
    void set_display_range(double lo, double hi) override
    {
        factory_.display_ranges[name()] = {lo, hi};
        factory_.calls.push_back("display " + name());
    }
    void set_precision(int) override {}
};

// Unlike Float and Int, Angle drops display ranges: nothing reaches display_ranges or calls for
// them.
class Angle : public Angle_Parameter, public Memory_Parameter {
public:
    Angle(const Angle_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Angle_Parameter(d), Memory_Parameter(f)
    {
        f.values[name()] = {d.default_value};
    }
    double get_value() override { return value("get")[0]; }
    void set_value(double v) override { set({v}); }
    void set_range(double, double) override {}
    void set_display_range(double, double) override {}
    void set_precision(int) override {}
};

class Checkbox : public Checkbox_Parameter, public Memory_Parameter {
public:
    Checkbox(const Checkbox_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Checkbox_Parameter(d), Memory_Parameter(f)
    {
        // Stored as 1.0 or 0.0. Any nonzero value reads as checked, so a test writing 0.5 makes
        // get_value return true.
        f.values[name()] = {d.default_value ? 1.0 : 0.0};
    }
    bool get_value() override { return value("get")[0] != 0.0; }
    void set_value(bool v) override { set({v ? 1.0 : 0.0}); }
};

class Button : public Button_Parameter, public Memory_Parameter {
public:
    Button(const Button_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Button_Parameter(d), Memory_Parameter(f)
    {}
};

class Choice : public Choice_Parameter, public Memory_Parameter {
public:
    Choice(const Choice_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Choice_Parameter(d), Memory_Parameter(f)
    {
        f.values[name()] = {static_cast<double>(d.default_value)};
    }
    // The stored value is the choice index, truncated toward zero as with Int.
    int get_value() override { return static_cast<int>(value("get")[0]); }
    void set_value(int v) override { set({static_cast<double>(v)}); }
};

class Point_2d : public Point_2d_Parameter, public Memory_Parameter {
public:
    Point_2d(const Point_2d_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Point_2d_Parameter(d), Memory_Parameter(f)
    {
        // A point is stored as {x, y}; get_value reads it back from the first two entries.
        f.values[name()] = {d.default_value.x, d.default_value.y};
    }
    Point_2d_Value get_value() override
    {
        const std::vector<double>& v = value("get");
        return {v[0], v[1]};
    }
    void set_value(double x, double y) override { set({x, y}); }
};

class Layer_Clip : public Layer_Parameter, public Memory_Parameter {
public:
    Layer_Clip(const Layer_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Layer_Parameter(d), Memory_Parameter(f)
    {
        // A layer starts unconnected whatever the description holds. A test connects it by writing
        // 1 to its value, and each is_connected logs "get NAME".
        f.values[name()] = {0.0};
    }
    bool is_connected() override { return value("get")[0] != 0.0; }
};

class Custom : public Custom_Parameter, public Memory_Parameter {
public:
    Custom(const Custom_Parameter_Description& d, Memory_Parameter_Factory& f)
        : Custom_Parameter(d), Memory_Parameter(f)
    {}
};

// Builds the concrete kind from its description and the factory, and records it in created_ before
// returning. created_ therefore lists parameters in creation order. The unique_ptr to Concrete
// converts to one to Kind on return.
template <class Kind, class Concrete, class Record>
std::unique_ptr<Kind> make(Memory_Parameter_Factory& factory, std::list<Parameter*>& created, const Record& d)
{
    auto p = std::make_unique<Concrete>(d, factory);
    created.push_back(p.get());
    return p;
}

} // namespace

std::unique_ptr<Group_Parameter> Memory_Parameter_Factory::create_group(const Group_Parameter_Description& d)
{
    return make<Group_Parameter, Group>(*this, created_, d);
}
std::unique_ptr<Group_End_Parameter> Memory_Parameter_Factory::create_group_end(
    const Group_End_Parameter_Description& d)
{
    return make<Group_End_Parameter, Group_End>(*this, created_, d);
}
std::unique_ptr<Rgb_Parameter> Memory_Parameter_Factory::create_rgb(const Rgb_Parameter_Description& d)
{
    return make<Rgb_Parameter, Rgb>(*this, created_, d);
}
std::unique_ptr<Rgba_Parameter> Memory_Parameter_Factory::create_rgba(const Rgba_Parameter_Description& d)
{
    return make<Rgba_Parameter, Rgba>(*this, created_, d);
}
std::unique_ptr<Int_Parameter> Memory_Parameter_Factory::create_int(const Int_Parameter_Description& d)
{
    return make<Int_Parameter, Int>(*this, created_, d);
}
std::unique_ptr<Float_Parameter> Memory_Parameter_Factory::create_float(const Float_Parameter_Description& d)
{
    return make<Float_Parameter, Float>(*this, created_, d);
}
std::unique_ptr<Angle_Parameter> Memory_Parameter_Factory::create_angle(const Angle_Parameter_Description& d)
{
    return make<Angle_Parameter, Angle>(*this, created_, d);
}
std::unique_ptr<Checkbox_Parameter> Memory_Parameter_Factory::create_checkbox(
    const Checkbox_Parameter_Description& d)
{
    return make<Checkbox_Parameter, Checkbox>(*this, created_, d);
}
std::unique_ptr<Button_Parameter> Memory_Parameter_Factory::create_button(
    const Button_Parameter_Description& d)
{
    return make<Button_Parameter, Button>(*this, created_, d);
}
std::unique_ptr<Choice_Parameter> Memory_Parameter_Factory::create_choice(
    const Choice_Parameter_Description& d)
{
    return make<Choice_Parameter, Choice>(*this, created_, d);
}
std::unique_ptr<Point_2d_Parameter> Memory_Parameter_Factory::create_point_2d(
    const Point_2d_Parameter_Description& d)
{
    return make<Point_2d_Parameter, Point_2d>(*this, created_, d);
}
std::unique_ptr<Layer_Parameter> Memory_Parameter_Factory::create_layer(const Layer_Parameter_Description& d)
{
    return make<Layer_Parameter, Layer_Clip>(*this, created_, d);
}
// The custom implementation argument is ignored; only the description is used.
std::unique_ptr<Custom_Parameter> Memory_Parameter_Factory::create_custom(
    Custom_Parameter_Implementation&, const Custom_Parameter_Description& d)
{
    return make<Custom_Parameter, Custom>(*this, created_, d);
}

} // namespace kv::test
