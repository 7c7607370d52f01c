/*
 * Turns OFX parameter properties into readable one-line descriptions and command-line text into
 * parameter values. describe_parameter joins a parameter's name, label, kind, default, limiting
 * ranges, options, parent and flags into one line. find_parameter resolves a name or label to a
 * parameter, and set_parameter parses text by the parameter's kind, checks each value against min
 * and max, and only then stores the values. The `x_units` factor scales only the first component:
 * it multiplies it when parsing and divides the range shown in an error, so both read in the same
 * units.
 */
#include "parameter_text.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <sstream>
#include <vector>

#include "ofx_api.h"

namespace kv::render {
namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // Only spaces and tabs are stripped; text that is all blanks becomes empty.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> parts;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, ',');)
        parts.push_back(trim(part));
    // getline yields nothing after a trailing comma, so an empty last part is added: "1,2," gives
    // three parts and fails the count check rather than passing as two. Empty text gives no parts.
    if (!s.empty() && s.back() == ',') parts.push_back({});
    return parts;
}

bool parse_double(const std::string& s, double& v)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // The whole text must be consumed, and "inf" or "nan", which from_chars accepts, are refused
    // by the finiteness test; a value beyond double's range fails through `ec`.
    return ec == std::errc() && p == end && std::isfinite(v);
}

bool parse_int(const std::string& s, int& v)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // A number outside int's range fails through `ec`; trailing characters fail the end test.
    return ec == std::errc() && p == end;
}

std::string number(double v)
{
    // Range ends at double's or int's limits print as "inf" or "-inf". A double at or below
    // INT_MIN (for example -3e9) also prints "-inf". Only exactly 2147483647 passes the INT_MAX
    // test: 2147483647.5 prints as a number.
    if (v <= -DBL_MAX) return "-inf";
    if (v >= DBL_MAX) return "inf";
    if (v <= INT_MIN) return "-inf";
    if (v >= INT_MAX && v == std::floor(v) && v < 2147483648.0) return "inf";
    // The shortest digits that read back as the same double, written out in full where that stays
    // short (9999999 and 1000000, never 1e+07 or 1e+06).
    const double magnitude = std::fabs(v);
    // For example, 0.25 prints "0.25" and 1e20 prints "1e+20"; the shortest form that reads back
    // as the same double fits easily in 64 characters.
    const bool plain = v == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v,
                                   plain ? std::chars_format::fixed : std::chars_format::general)
                         .ptr;
    return std::string(text, end);
}

// The values of property `name`, the first divided by `x_units` where it is a finite double.
std::string values(const host::Property_Set& p, const std::string& name, double x_units = 1)
{
    // A missing property gives empty text. Values of other property types add nothing but their
    // separating comma.
    const host::Property* prop = p.find(name);
    if (!prop) return {};
    std::string out;
    for (int i = 0; i < prop->size(); ++i) {
        if (i) out += ",";
        if (prop->type == host::Property_Type::int_)
            out += number(prop->ints[static_cast<size_t>(i)]);
        else if (prop->type == host::Property_Type::double_) {
            const double v = prop->doubles[static_cast<size_t>(i)];
            // The ±DBL_MAX ends are not scaled, so they still print as "inf". For example, a
            // minimum of 10 with `x_units` 2 shows as "5".
            out += number(i == 0 && std::fabs(v) < DBL_MAX ? v / x_units : v);
        } else if (prop->type == host::Property_Type::string_)
            out += "\"" + prop->strings[static_cast<size_t>(i)] + "\"";
    }
    return out;
}

bool in_range(const host::Param_Object& p, size_t i, double v)
{
    // Each component is checked against the bound at its own index. Where a bound has fewer
    // values, its last one applies to the rest: a min of {0} checks all three components of a 3D
    // value against 0. A missing or empty bound passes.
    const host::Property* min = p.props.find(kOfxParamPropMin);
    const host::Property* max = p.props.find(kOfxParamPropMax);
    auto at = [&](const host::Property* prop) {
        if (prop->type == host::Property_Type::int_)
            return static_cast<double>(prop->ints.at(std::min(i, prop->ints.size() - 1)));
        return prop->doubles.at(std::min(i, prop->doubles.size() - 1));
    };
    if (min && min->size() > 0 && v < at(min)) return false;
    if (max && max->size() > 0 && v > at(max)) return false;
    return true;
}

} // namespace

// Type strings not listed here are returned as they are.
std::string kind_name(const std::string& t)
{
    if (t == kOfxParamTypeInteger) return "integer";
    if (t == kOfxParamTypeDouble) return "double";
    if (t == kOfxParamTypeBoolean) return "boolean";
    if (t == kOfxParamTypeChoice) return "choice";
    if (t == kOfxParamTypeStrChoice) return "string choice";
    if (t == kOfxParamTypeRGB) return "rgb";
    if (t == kOfxParamTypeRGBA) return "rgba";
    if (t == kOfxParamTypeDouble2D) return "point";
    if (t == kOfxParamTypeInteger2D) return "integer 2d";
    if (t == kOfxParamTypeDouble3D) return "double 3d";
    if (t == kOfxParamTypeInteger3D) return "integer 3d";
    if (t == kOfxParamTypeString) return "string";
    if (t == kOfxParamTypeCustom) return "custom";
    if (t == kOfxParamTypeGroup) return "group";
    if (t == kOfxParamTypePage) return "page";
    if (t == kOfxParamTypePushButton) return "button";
    return t;
}

std::string describe_parameter(const host::Param_Object& p)
{
    std::ostringstream s;
    s << p.name << "  \"" << p.props.get_string(kOfxPropLabel) << "\"  " << kind_name(p.type);
    if (p.props.has(kOfxParamPropDefault)) s << "  default " << values(p.props, kOfxParamPropDefault);
    // Ranges are shown when they limit anything.
    auto range = [&](const char* label, const char* min, const char* max) {
        const std::string lo = values(p.props, min), hi = values(p.props, max);
        // A range is skipped where its text uses only the characters of "-inf," and "inf,", such
        // as "-inf,-inf" .. "inf,inf" for an unlimited 2D parameter, or where both bounds are
        // missing.
        if (lo.find_first_not_of("-inf,") == std::string::npos &&
            hi.find_first_not_of("inf,") == std::string::npos)
            return;
        s << "  " << label << " [" << lo << " .. " << hi << "]";
    };
    // Choice parameters list their options instead of an index range.
    if (p.type != kOfxParamTypeChoice && p.props.has(kOfxParamPropMin)) {
        range("range", kOfxParamPropMin, kOfxParamPropMax);
        range("display", kOfxParamPropDisplayMin, kOfxParamPropDisplayMax);
    }
    if (const host::Property* options = p.props.find(kOfxParamPropChoiceOption)) {
        s << "  options:";
        for (size_t i = 0; i < options->strings.size(); ++i)
            s << (i ? ", " : " ") << i << " \"" << options->strings[i] << "\"";
    }
    if (p.props.has(kOfxParamPropParent) && !p.props.get_string(kOfxParamPropParent).empty())
        s << "  in " << p.props.get_string(kOfxParamPropParent);
    if (p.props.has(kOfxParamPropSecret) && p.props.get_int(kOfxParamPropSecret)) s << "  (hidden)";
    if (p.props.has(kOfxParamPropEnabled) && !p.props.get_int(kOfxParamPropEnabled)) s << "  (disabled)";
    return s.str();
}

host::Param_Object* find_parameter(host::Effect& effect, const std::string& name, std::string& error)
{
    // An exact name wins over any label. The exact-label pass runs before the case-folded one, so
    // labels that differ only in case do not make an exact match ambiguous. Ambiguity in the first
    // pass ends the search with an error.
    if (host::Param_Object* p = effect.params.find(name)) return p;
    for (bool fold : {false, true}) {
        std::vector<host::Param_Object*> found;
        for (const auto& p : effect.params.params) {
            const std::string label = p->props.get_string(kOfxPropLabel);
            if (fold ? lower(label) == lower(name) : label == name) found.push_back(p.get());
        }
        if (found.size() == 1) return found[0];
        if (found.size() > 1) {
            error = "parameter label '" + name + "' is ambiguous: use a unique name";
            return nullptr;
        }
    }
    error = "unknown parameter '" + name + "' (see --list)";
    return nullptr;
}

bool set_parameter(host::Param_Object& p, const std::string& raw, std::string& error, double x_units)
{
    // The trimmed text is parsed. The raw text is kept for string values and quoted in errors.
    const std::string text = trim(raw);
    const std::string what = "parameter '" + p.name + "' (" + kind_name(p.type) + ")";
    // String parameters take the raw text, leading and trailing blanks included.
    if (p.is_string) {
        p.text = raw;
        return true;
    }
    // A parameter of no dimension holds nothing to set.
    if (p.dimension == 0) {
        error = what + " has no value to set";
        return false;
    }
    std::vector<double> v;
    if (p.type == kOfxParamTypeBoolean) {
        const std::string t = lower(text);
        // The words are matched after lowering, so "TRUE" and "On" pass.
        if (t == "1" || t == "true" || t == "yes" || t == "on")
            v = {1};
        else if (t == "0" || t == "false" || t == "no" || t == "off")
            v = {0};
        else {
            error = "bad value for " + what + ": '" + raw + "' (expected true or false)";
            return false;
        }
    } else if (p.type == kOfxParamTypeChoice) {
        const host::Property* options = p.props.find(kOfxParamPropChoiceOption);
        const int n = options ? options->size() : 0;
        int index = -1;
        // Text that parses as an integer is always taken as an index. An out-of-range index is an
        // error and is not tried as an option name. Names are matched exactly first, then
        // case-folded.
        if (parse_int(text, index)) {
            if (index < 0 || index >= n) {
                error = "value out of range for " + what + ": " + text + " (options 0 .. " +
                        std::to_string(n - 1) + ")";
                return false;
            }
        } else {
            for (int i = 0; i < n && index < 0; ++i)
                if (options->strings[static_cast<size_t>(i)] == text) index = i;
            for (int i = 0; i < n && index < 0; ++i)
                if (lower(options->strings[static_cast<size_t>(i)]) == lower(text)) index = i;
            if (index < 0) {
                error = "bad value for " + what + ": no option '" + raw + "' (see --list)";
                return false;
            }
        }
        v = {double(index)};
    } else {
        const std::vector<std::string> parts = split(text);
        size_t wanted = static_cast<size_t>(p.dimension);
        // An RGBA colour may leave out alpha, which is then 1.
        const bool alpha_default = p.type == kOfxParamTypeRGBA && parts.size() == 3;
        // For example, "1,0,0" for an RGBA colour passes with 3 parts and gets alpha 1.
        if (parts.size() != wanted && !alpha_default) {
            error = "bad value for " + what + ": '" + raw + "' (expected " + std::to_string(wanted) +
                    " number" + (wanted > 1 ? "s separated by commas)" : ")");
            return false;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            double d = 0;
            int n = 0;
            const bool ok = p.is_int ? parse_int(parts[i], n) : parse_double(parts[i], d);
            if (!ok) {
                error = "bad value for " + what + ": '" + raw + "' (expected " +
                        (p.is_int ? "integers" : "numbers") + ")";
                return false;
            }
            // Integers are never scaled. The first double is multiplied by `x_units` before its
            // range check, so with `x_units` 2 and a min of 10, "4" becomes 8 and fails, and the
            // error shows the range as "5 .. ...".
            v.push_back(p.is_int ? n : i == 0 ? d * x_units : d);
            if (!in_range(p, i, v.back())) {
                error = "value out of range for " + what + ": " + parts[i] + " (range " +
                        values(p.props, kOfxParamPropMin, x_units) + " .. " +
                        values(p.props, kOfxParamPropMax, x_units) + ")";
                return false;
            }
        }
        // The added alpha of 1 is not range-checked.
        if (alpha_default) v.push_back(1.0);
    }
    // `p.value` changes only after every part has parsed and passed, so a failed set leaves the
    // old value.
    p.value = v;
    return true;
}

} // namespace kv::render
