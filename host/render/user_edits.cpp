#include "user_edits.h"

#include <cstdint>
#include <ctime>
#include <sstream>

#include "ofx_api.h"
#include "parameter_text.h"

namespace kv::render {
namespace {

// The canonical units `p` holds for a pixel of its x as --set gives it: `point_aspect` for a point in
// canonical coordinates, else 1.
double x_units(const host::Param_Object& p, double point_aspect)
{
    if (p.type != kOfxParamTypeDouble2D || !p.props.has(kOfxParamPropDoubleType)) return 1;
    const std::string kind = p.props.get_string(kOfxParamPropDoubleType);
    return kind == kOfxParamDoubleTypeXY || kind == kOfxParamDoubleTypeXYAbsolute ? point_aspect : 1;
}

// A parameter's current value as --set would take it.
std::string value_text(const host::Param_Object& p, double point_aspect)
{
    if (p.is_string) return "\"" + p.text + "\"";
    std::ostringstream s;
    for (size_t i = 0; i < p.value.size(); ++i)
        s << (i ? "," : "") << (i == 0 ? p.value[i] / x_units(p, point_aspect) : p.value[i]);
    return s.str();
}

// A host's user acts long after a plug-in was loaded and its instance made, and a plug-in may ignore a
// point that moves within a moment of processor time of its other changes (a debounce against hosts
// that send a point along with a burst of other edits). A command line reaches its first edit a few
// milliseconds after creating the instance, so it first spends the processor time of a user's pause.
void wait_as_a_user_would()
{
    const std::clock_t start = std::clock();
    const std::clock_t pause = CLOCKS_PER_SEC / 2;
    volatile std::uint64_t spin = 0;
    while (std::clock() - start < pause)
        for (int i = 0; i < 100000; ++i)
            spin = spin + 1;
}

// Runs one user edit of a button or point as a host does, and prints what the plug-in changed.
OfxStatus user_edit(host::Instance& instance, host::Param_Object& param, const std::string& done, double time,
                    double scale, double point_aspect, std::ostream& out)
{
    std::vector<std::string> before;
    for (const auto& p : instance.effect().params.params)
        before.push_back(value_text(*p, point_aspect));
    const OfxStatus s =
        instance.instance_changed(kOfxTypeParameter, param.name, kOfxChangeUserEdited, time, {scale, scale});
    std::string changed;
    const auto& params = instance.effect().params.params;
    for (size_t i = 0; i < params.size(); ++i)
        if (const std::string now = value_text(*params[i], point_aspect);
            now != before[i] && params[i].get() != &param)
            changed += (changed.empty() ? "" : ", ") + params[i]->name + " = " + now;
    out << done << (changed.empty() ? "; the plug-in changed no parameter" : "; the plug-in set " + changed)
        << "\n";
    return s;
}

bool is_button(const host::Param_Object& p)
{
    return p.type == kOfxParamTypePushButton;
}

bool is_point(const host::Param_Object& p)
{
    return p.type == kOfxParamTypeDouble2D;
}

} // namespace

bool load_values(host::Effect& effect, const std::vector<Edit>& edits, double point_aspect,
                 std::vector<User_Edit>& user_edits, std::ostream& out, std::string& error)
{
    for (const Edit& edit : edits) {
        host::Param_Object* param = find_parameter(effect, edit.name, error);
        if (!param) return false;
        if (edit.press) {
            if (!is_button(*param)) {
                error = "--press " + edit.name + ": parameter '" + param->name + "' (" +
                        kind_name(param->type) + ") is not a button; set it with --set " + param->name +
                        "=VALUE";
                return false;
            }
            user_edits.push_back({param, {}});
            continue;
        }
        if (is_button(*param)) {
            error = "parameter '" + param->name + "' is a button: press it with --press " + param->name;
            return false;
        }
        const std::vector<double> loaded = param->value;
        if (!set_parameter(*param, edit.value, error, x_units(*param, point_aspect))) return false;
        if (is_point(*param)) {
            user_edits.push_back({param, param->value});
            param->value = loaded;
        } else {
            out << "set " << param->name << " = " << edit.value << "\n";
        }
    }
    return true;
}

OfxStatus make_user_edits(host::Instance& instance, const std::vector<User_Edit>& user_edits, double time,
                          double scale, double point_aspect, std::ostream& out, std::string& failed)
{
    if (!user_edits.empty()) wait_as_a_user_would();
    for (const User_Edit& edit : user_edits) {
        std::string done = "pressed " + edit.param->name;
        if (!edit.point.empty()) {
            edit.param->value = edit.point;
            done = "moved " + edit.param->name + " to " + value_text(*edit.param, point_aspect);
        }
        if (OfxStatus s = user_edit(instance, *edit.param, done, time, scale, point_aspect, out);
            s != kOfxStatOK && s != kOfxStatReplyDefault) {
            failed = (edit.point.empty() ? "pressing '" : "moving '") + edit.param->name + "'";
            return s;
        }
    }
    return kOfxStatOK;
}

} // namespace kv::render
