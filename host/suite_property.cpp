// The property suite over Property_Set.
#include "property_set.h"
#include "suite_entry.h"
#include "suites.h"

namespace kv::host {
namespace {

// The value is passed by address along with its type tag, so suite_set can read it as the right
// type; for pointers and strings, that is the address of the pointer itself.
template <class T>
OfxStatus set_one(OfxPropertySetHandle h, const char* name, int index, Property_Type type, T value)
{
    Property_Set* p = Property_Set::from(h);
    if (!p) return kOfxStatErrBadHandle;
    return p->suite_set(name, index, type, &value);
}

// Indices 0 to count-1 are set in order, stopping at the first failure and leaving the earlier
// indices set. A count of 0 succeeds even with a null array; a negative count, or a null array
// with a positive count, gives kOfxStatErrValue.
template <class T>
OfxStatus set_n(OfxPropertySetHandle h, const char* name, int count, Property_Type type, const T* values)
{
    Property_Set* p = Property_Set::from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    for (int i = 0; i < count; ++i) {
        const OfxStatus s = p->suite_set(name, i, type, &values[i]);
        if (s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}

// The caller's pointer is passed to suite_get with the type tag and is not checked here.
template <class T>
OfxStatus get_one(OfxPropertySetHandle h, const char* name, int index, Property_Type type, T* value)
{
    Property_Set* p = Property_Set::from(h);
    if (!p) return kOfxStatErrBadHandle;
    return p->suite_get(name, index, type, value);
}

// This reads the same way that set_n writes: on a failure at index i, values 0 to i-1 are already
// written.
template <class T>
OfxStatus get_n(OfxPropertySetHandle h, const char* name, int count, Property_Type type, T* values)
{
    Property_Set* p = Property_Set::from(h);
    if (!p) return kOfxStatErrBadHandle;
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    for (int i = 0; i < count; ++i) {
        const OfxStatus s = p->suite_get(name, i, type, &values[i]);
        if (s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}

// Each typed entry only fixes the type tag, and all the work is done in the four templates above.
OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v)
{
    return set_one(h, n, i, Property_Type::pointer_, v);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v)
{
    return set_one(h, n, i, Property_Type::string_, v);
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v)
{
    return set_one(h, n, i, Property_Type::double_, v);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v)
{
    return set_one(h, n, i, Property_Type::int_, v);
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v)
{
    return set_n(h, n, c, Property_Type::pointer_, v);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v)
{
    return set_n(h, n, c, Property_Type::string_, v);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v)
{
    return set_n(h, n, c, Property_Type::double_, v);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v)
{
    return set_n(h, n, c, Property_Type::int_, v);
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v)
{
    return get_one(h, n, i, Property_Type::pointer_, v);
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v)
{
    return get_one(h, n, i, Property_Type::string_, v);
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v)
{
    return get_one(h, n, i, Property_Type::double_, v);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v)
{
    return get_one(h, n, i, Property_Type::int_, v);
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v)
{
    return get_n(h, n, c, Property_Type::pointer_, v);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v)
{
    return get_n(h, n, c, Property_Type::string_, v);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v)
{
    return get_n(h, n, c, Property_Type::double_, v);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v)
{
    return get_n(h, n, c, Property_Type::int_, v);
}
// Reset and dimension go straight to the property set after the handle check; the name is not
// checked here.
OfxStatus propReset(OfxPropertySetHandle h, const char* n)
{
    Property_Set* p = Property_Set::from(h);
    return p ? p->suite_reset(n) : kOfxStatErrBadHandle;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count)
{
    Property_Set* p = Property_Set::from(h);
    return p ? p->suite_dimension(n, count) : kOfxStatErrBadHandle;
}

const OfxPropertySuiteV1 suite = {
    catching<propSetPointer>,  catching<propSetString>,   catching<propSetDouble>,  catching<propSetInt>,
    catching<propSetPointerN>, catching<propSetStringN>,  catching<propSetDoubleN>, catching<propSetIntN>,
    catching<propGetPointer>,  catching<propGetString>,   catching<propGetDouble>,  catching<propGetInt>,
    catching<propGetPointerN>, catching<propGetStringN>,  catching<propGetDoubleN>, catching<propGetIntN>,
    catching<propReset>,       catching<propGetDimension>};

} // namespace

// The table has static storage, so this pointer stays valid for the life of the process.
const OfxPropertySuiteV1* property_suite()
{
    return &suite;
}

} // namespace kv::host
