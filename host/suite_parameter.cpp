// The parameter suite over Param_Set and Param_Object. Values travel through va_list exactly as the
// ABI passes them: ints for integer kinds, doubles for double kinds, const char* for strings.
#include <cstdarg>

#include "host.h"
#include "param_properties.h"
#include "suite_entry.h"
#include "suites.h"

namespace kv::host {
namespace {

// The status entries answer a null lookup with kOfxStatErrBadHandle, except for paramGetHandle's
// unknown name, which gets kOfxStatErrUnknown.
Param_Set* set_from(OfxParamSetHandle h)
{
    return Tracked::lookup<Param_Set>(h, Handle_Kind::param_set);
}
Param_Object* param_from(OfxParamHandle h)
{
    return Tracked::lookup<Param_Object>(h, Handle_Kind::param);
}

// Params are defined only on descriptors, never on instances. When is_known_param_type sets
// unsupported, the answer is kOfxStatErrUnsupported, and otherwise kOfxStatErrUnknown. The props
// handle is taken before the move into params; moving the unique_ptr leaves the object in place,
// so the handle stays good.
OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* props)
{
    Param_Set* set = set_from(h);
    if (!set) return kOfxStatErrBadHandle;
    if (!type || !name) return kOfxStatErrValue;
    if (set->effect.kind == Effect_Kind::instance) return kOfxStatErrUnsupported;
    bool unsupported = false;
    if (!is_known_param_type(type, unsupported))
        return unsupported ? kOfxStatErrUnsupported : kOfxStatErrUnknown;
    if (set->find(name)) return kOfxStatErrExists;
    auto param = std::make_unique<Param_Object>(name, type);
    init_param_descriptor(*param, set->effect.host.is_fusion());
    if (props) *props = param->props.handle();
    set->params.push_back(std::move(param));
    return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* out,
                         OfxPropertySetHandle* props)
{
    Param_Set* set = set_from(h);
    if (!set) return kOfxStatErrBadHandle;
    Param_Object* p = name ? set->find(name) : nullptr;
    if (!p) return kOfxStatErrUnknown;
    if (out) *out = handle_of<OfxParamHandle>(p);
    if (props) *props = p->props.handle();
    return kOfxStatOK;
}

// A param set's properties are those of its effect.
OfxStatus paramSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* props)
{
    Param_Set* set = set_from(h);
    if (!set) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = set->effect.props.handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = p->props.handle();
    return kOfxStatOK;
}

// Output pointers are taken from the list in order, one per dimension. A string answer points into
// the param's own text, so it stays valid only until that text changes. Integer kinds are
// truncated from the stored doubles, so 2.7 gives 2. A null pointer partway leaves the earlier
// components already written.
OfxStatus write_out(const Param_Object& p, const std::vector<double>& v, va_list args)
{
    if (p.is_string) {
        const char** s = va_arg(args, const char**);
        if (!s) return kOfxStatErrValue;
        *s = p.text.c_str();
        return kOfxStatOK;
    }
    if (p.dimension == 0) return kOfxStatErrUnsupported;
    for (int i = 0; i < p.dimension; ++i) {
        if (p.is_int) {
            int* out = va_arg(args, int*);
            if (!out) return kOfxStatErrValue;
            *out = static_cast<int>(v[static_cast<size_t>(i)]);
        } else {
            double* out = va_arg(args, double*);
            if (!out) return kOfxStatErrValue;
            *out = v[static_cast<size_t>(i)];
        }
    }
    return kOfxStatOK;
}

// Integer kinds are read as int, which is how the caller's promoted arguments arrive, and kept as
// doubles; a dimension of 3 takes three arguments. Results go to v and text rather than the param,
// so a failed read leaves the param unchanged.
OfxStatus read_in(Param_Object& p, std::vector<double>& v, std::string& text, va_list args)
{
    if (p.is_string) {
        const char* s = va_arg(args, const char*);
        if (!s) return kOfxStatErrValue;
        text = s; // the host keeps its own copy
        return kOfxStatOK;
    }
    if (p.dimension == 0) return kOfxStatErrUnsupported;
    v.assign(static_cast<size_t>(p.dimension), 0.0);
    for (int i = 0; i < p.dimension; ++i)
        v[static_cast<size_t>(i)] = p.is_int ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
    return kOfxStatOK;
}

// The bodies of the entries with variable arguments, which take them and call these through
// `catching`.
OfxStatus get_value(OfxParamHandle h, va_list args)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    return write_out(*p, p->value, args);
}

OfxStatus get_value_at_time(OfxParamHandle h, OfxTime t, va_list args)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    return write_out(*p, p->value_at(t), args);
}

// Derivative and integral are not served: a valid handle gets kOfxStatErrUnsupported.
OfxStatus unsupported(OfxParamHandle h)
{
    return param_from(h) ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

OfxStatus set_value(OfxParamHandle h, va_list args)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    std::vector<double> v;
    std::string text;
    const OfxStatus s = read_in(*p, v, text, args);
    if (s != kOfxStatOK) return s;
    // This replaces the current value and leaves the keys as they are.
    if (p->is_string)
        p->text = text;
    else
        p->value = v;
    return kOfxStatOK;
}

OfxStatus set_value_at_time(OfxParamHandle h, OfxTime t, va_list args)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    std::vector<double> v;
    std::string text;
    const OfxStatus s = read_in(*p, v, text, args);
    if (s != kOfxStatOK) return s;
    if (p->is_string) {
        p->text = text; // strings do not animate here
        return kOfxStatOK;
    }
    // A key already at time t is replaced, not added.
    p->keys[t] = v;
    return kOfxStatOK;
}

// va_start takes the last named argument, which is h here and t in the timed entries. va_end still
// runs when the body throws, because catching returns instead.
OfxStatus paramGetValue(OfxParamHandle h, ...)
{
    va_list args;
    va_start(args, h);
    const OfxStatus s = catching<get_value>(h, args);
    va_end(args);
    return s;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime t, ...)
{
    va_list args;
    va_start(args, t);
    const OfxStatus s = catching<get_value_at_time>(h, t, args);
    va_end(args);
    return s;
}

// The variable arguments are never read, so no va_list is started.
OfxStatus paramGetDerivative(OfxParamHandle h, OfxTime, ...)
{
    return catching<unsupported>(h);
}

OfxStatus paramGetIntegral(OfxParamHandle h, OfxTime, OfxTime, ...)
{
    return catching<unsupported>(h);
}

OfxStatus paramSetValue(OfxParamHandle h, ...)
{
    va_list args;
    va_start(args, h);
    const OfxStatus s = catching<set_value>(h, args);
    va_end(args);
    return s;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime t, ...)
{
    va_list args;
    va_start(args, t);
    const OfxStatus s = catching<set_value_at_time>(h, t, args);
    va_end(args);
    return s;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (!n) return kOfxStatErrValue;
    *n = static_cast<unsigned int>(p->keys.size());
    return kOfxStatOK;
}

// The nth key is reached by stepping from the start, so the cost grows with nth.
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* t)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (!t) return kOfxStatErrValue;
    if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
    *t = std::next(p->keys.begin(), static_cast<long>(nth))->first;
    return kOfxStatOK;
}

// Every key is scanned: 0 keeps an exact match, >0 the first later key and <0 the last earlier
// one. With keys met in the order 1, 5, 9 and t = 5, direction 0 gives 1, +1 gives 2 and -1 gives
// 0. When nothing is found, index stays -1 and the call fails.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime t, int direction, int* index)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (!index) return kOfxStatErrValue;
    *index = -1;
    int i = 0;
    int found = -1;
    for (const auto& [time, value] : p->keys) {
        if (direction == 0 && time == t) found = i;
        if (direction > 0 && time > t && found < 0) found = i;
        if (direction < 0 && time < t) found = i;
        ++i;
    }
    if (found < 0) return kOfxStatFailed;
    *index = found;
    return kOfxStatOK;
}

// erase by time returns how many keys it removed, so a time with no key gives kOfxStatErrBadIndex.
OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime t)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    return p->keys.erase(t) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h)
{
    Param_Object* p = param_from(h);
    if (!p) return kOfxStatErrBadHandle;
    p->keys.clear();
    return kOfxStatOK;
}

// Copying is not served: two valid handles get kOfxStatErrUnsupported.
OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*)
{
    return param_from(to) && param_from(from) ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

// Edits nest: each begin raises the depth and each end lowers it, and an end with no open begin
// fails. The label is not used.
OfxStatus paramEditBegin(OfxParamSetHandle h, const char*)
{
    Param_Set* set = set_from(h);
    if (!set) return kOfxStatErrBadHandle;
    ++set->edit_depth;
    return kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle h)
{
    Param_Set* set = set_from(h);
    if (!set) return kOfxStatErrBadHandle;
    if (set->edit_depth == 0) return kOfxStatFailed;
    --set->edit_depth;
    return kOfxStatOK;
}

// The entries with variable arguments catch inside, once the arguments are taken.
const OfxParameterSuiteV1 suite = {catching<paramDefine>,
                                   catching<paramGetHandle>,
                                   catching<paramSetGetPropertySet>,
                                   catching<paramGetPropertySet>,
                                   paramGetValue,
                                   paramGetValueAtTime,
                                   paramGetDerivative,
                                   paramGetIntegral,
                                   paramSetValue,
                                   paramSetValueAtTime,
                                   catching<paramGetNumKeys>,
                                   catching<paramGetKeyTime>,
                                   catching<paramGetKeyIndex>,
                                   catching<paramDeleteKey>,
                                   catching<paramDeleteAllKeys>,
                                   catching<paramCopy>,
                                   catching<paramEditBegin>,
                                   catching<paramEditEnd>};

} // namespace

// The table has static storage, so this pointer stays valid for the life of the process.
const OfxParameterSuiteV1* parameter_suite()
{
    return &suite;
}

} // namespace kv::host
