#include "user_edits.h"

#include <cstdint>
#include <ctime>
#include <sstream>

#include "ofx_api.h"

namespace kv::render {

std::string value_text(const host::Param_Object& p)
{
    if (p.is_string) return "\"" + p.text + "\"";
    std::ostringstream s;
    for (size_t i = 0; i < p.value.size(); ++i)
        s << (i ? "," : "") << p.value[i];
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

OfxStatus user_edit(host::Instance& instance, host::Param_Object& param, const std::string& done,
                    const Options& o, std::ostream& out)
{
    std::vector<std::string> before;
    for (const auto& p : instance.effect().params.params)
        before.push_back(value_text(*p));
    const OfxStatus s = instance.instance_changed(kOfxTypeParameter, param.name, kOfxChangeUserEdited, o.time,
                                                  {o.scale, o.scale});
    std::string changed;
    const auto& params = instance.effect().params.params;
    for (size_t i = 0; i < params.size(); ++i)
        if (const std::string now = value_text(*params[i]); now != before[i] && params[i].get() != &param)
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

} // namespace kv::render
