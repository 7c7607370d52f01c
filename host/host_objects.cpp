/*
 * Evaluates a parameter's value at a time and finds parameters and clips by name; both lookups
 * scan in definition order, return the first match and give null when none matches.
 */
#include "host_objects.h"

#include <iterator>

namespace kv::host {

Param_Object::Param_Object(std::string name_, std::string type_)
    : Tracked(Handle_Kind::param), name(std::move(name_)), type(std::move(type_))
{}

std::vector<double> Param_Object::value_at(double t) const
{
    if (keys.empty()) return value;
    // lower_bound gives the first key at or after t. With keys 0→{0} and 10→{10} at t=4, next is
    // the key at 10, f is 0.4 and a double parameter gets {4}, while an int parameter gets {0}.
    auto next = keys.lower_bound(t);
    if (next == keys.end()) return std::prev(next)->second;
    if (next->first == t || next == keys.begin()) return next->second;
    auto prev = std::prev(next);
    if (is_int) return prev->second;
    const double f = (t - prev->first) / (next->first - prev->first);
    std::vector<double> v(prev->second.size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = prev->second[i] + f * (next->second[i] - prev->second[i]);
    return v;
}

Param_Object* Param_Set::find(const std::string& name) const
{
    for (const auto& p : params)
        if (p->name == name) return p.get();
    return nullptr;
}

Clip_Object* Effect::clip(const std::string& name) const
{
    for (const auto& c : clips)
        if (c->name == name) return c.get();
    return nullptr;
}

} // namespace kv::host
