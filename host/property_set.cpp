/*
 * Keeps named, typed property values together with the values each was defined with, so that a
 * reset can restore them. A definition replaces any property already under that name. The
 * host-side getters and setters throw std::out_of_range on a missing name, a wrong type or a bad
 * index. The suite-side calls report the same failures as status codes and also refuse read-only
 * properties. Writes by index pass through settable and then store, so a variable property grows
 * at most one slot per write.
 */
#include "property_set.h"

#include <stdexcept>

namespace kv::host {
namespace {

// Maps a value type to the matching vector of a Property. Only these four specializations are
// defined, so any other T fails to link.
template <class T>
std::vector<T>& values_of(Property& p);
template <>
std::vector<int>& values_of<int>(Property& p)
{
    return p.ints;
}
template <>
std::vector<double>& values_of<double>(Property& p)
{
    return p.doubles;
}
template <>
std::vector<std::string>& values_of<std::string>(Property& p)
{
    return p.strings;
}
template <>
std::vector<void*>& values_of<void*>(Property& p)
{
    return p.pointers;
}

// The const overload only reads, so it reuses the mutable specializations through const_cast.
template <class T>
const std::vector<T>& values_of(const Property& p)
{
    return values_of<T>(const_cast<Property&>(p));
}

template <class T>
Property make(Property_Type type, std::vector<T> values, int dimension, bool read_only)
{
    Property p;
    p.type = type;
    // A negative dimension takes the number of values given, so define_int("x", {1, 2, 3}) gets
    // dimension 3. A dimension of 0 stays variable.
    p.dimension = dimension < 0 ? static_cast<int>(values.size()) : dimension;
    p.read_only = read_only;
    values_of<T>(p) = values;
    return p;
}

// Must run after make so that the snapshot holds the defined values; suite_reset copies them back.
void remember_defaults(Property& p)
{
    p.default_ints = p.ints;
    p.default_doubles = p.doubles;
    p.default_strings = p.strings;
    p.default_pointers = p.pointers;
}

// Whether index is writable: inside a fixed dimension, or at most one past the end of a variable one.
bool settable(const Property& p, int index)
{
    // With dimension 2, only indices 0 and 1 pass. A variable property holding 3 values accepts 0
    // to 3, and 3 appends.
    if (index < 0) return false;
    if (p.dimension > 0) return index < p.dimension;
    return index <= p.size();
}

template <class T>
void store(Property& p, int index, const T& value)
{
    auto& v = values_of<T>(p);
    // A fixed property defined with fewer values than its dimension fills the gap with zero
    // values: with dimension 4 and one value, a write at index 3 resizes to 4.
    if (static_cast<int>(v.size()) <= index) v.resize(static_cast<size_t>(index) + 1);
    v[static_cast<size_t>(index)] = value;
}

} // namespace

// Counts the stored values of the property's own type, not the declared dimension.
int Property::size() const
{
    switch (type) {
        case Property_Type::int_: return static_cast<int>(ints.size());
        case Property_Type::double_: return static_cast<int>(doubles.size());
        case Property_Type::string_: return static_cast<int>(strings.size());
        case Property_Type::pointer_: return static_cast<int>(pointers.size());
    }
    return 0;
}

void Property_Set::define_int(const std::string& name, std::vector<int> values, int dimension, bool read_only)
{
    // Assigning through props_[name] discards an earlier property of that name, its defaults
    // included.
    props_[name] = make(Property_Type::int_, std::move(values), dimension, read_only);
    remember_defaults(props_[name]);
}

void Property_Set::define_double(const std::string& name, std::vector<double> values, int dimension,
                                 bool read_only)
{
    props_[name] = make(Property_Type::double_, std::move(values), dimension, read_only);
    remember_defaults(props_[name]);
}

void Property_Set::define_string(const std::string& name, std::vector<std::string> values, int dimension,
                                 bool read_only)
{
    props_[name] = make(Property_Type::string_, std::move(values), dimension, read_only);
    remember_defaults(props_[name]);
}

void Property_Set::define_pointer(const std::string& name, void* value, bool read_only)
{
    // A pointer property always has dimension 1 with exactly one value.
    props_[name] = make(Property_Type::pointer_, std::vector<void*>{value}, 1, read_only);
    remember_defaults(props_[name]);
}

const Property* Property_Set::find(const std::string& name) const
{
    auto found = props_.find(name);
    return found == props_.end() ? nullptr : &found->second;
}

Property* Property_Set::find(const std::string& name)
{
    auto found = props_.find(name);
    return found == props_.end() ? nullptr : &found->second;
}

void Property_Set::copy_from(const Property_Set& other)
{
    // Properties found only in this set stay; those of the same name are overwritten by `other`'s.
    for (const auto& [name, p] : other.props_)
        props_[name] = p;
}

Property& Property_Set::must(const std::string& name, Property_Type type)
{
    Property* p = find(name);
    // The same exception covers an absent name and a name held under another type.
    if (!p || p->type != type) throw std::out_of_range("no property '" + name + "' of that type");
    return *p;
}

const Property& Property_Set::must(const std::string& name, Property_Type type) const
{
    return const_cast<Property_Set*>(this)->must(name, type);
}

int Property_Set::get_int(const std::string& name, int index) const
{
    // at() throws std::out_of_range past the stored values; a negative index becomes a huge size_t
    // and throws too.
    return values_of<int>(must(name, Property_Type::int_)).at(static_cast<size_t>(index));
}
double Property_Set::get_double(const std::string& name, int index) const
{
    return values_of<double>(must(name, Property_Type::double_)).at(static_cast<size_t>(index));
}
const std::string& Property_Set::get_string(const std::string& name, int index) const
{
    return values_of<std::string>(must(name, Property_Type::string_)).at(static_cast<size_t>(index));
}
void* Property_Set::get_pointer(const std::string& name, int index) const
{
    return values_of<void*>(must(name, Property_Type::pointer_)).at(static_cast<size_t>(index));
}

void Property_Set::set_int(const std::string& name, int value, int index)
{
    Property& p = must(name, Property_Type::int_);
    if (!settable(p, index)) throw std::out_of_range("bad index for '" + name + "'");
    store(p, index, value);
}
void Property_Set::set_double(const std::string& name, double value, int index)
{
    Property& p = must(name, Property_Type::double_);
    if (!settable(p, index)) throw std::out_of_range("bad index for '" + name + "'");
    store(p, index, value);
}
void Property_Set::set_string(const std::string& name, const std::string& value, int index)
{
    Property& p = must(name, Property_Type::string_);
    if (!settable(p, index)) throw std::out_of_range("bad index for '" + name + "'");
    store(p, index, value);
}
void Property_Set::set_pointer(const std::string& name, void* value, int index)
{
    Property& p = must(name, Property_Type::pointer_);
    if (!settable(p, index)) throw std::out_of_range("bad index for '" + name + "'");
    store(p, index, value);
}
void Property_Set::set_ints(const std::string& name, const std::vector<int>& values)
{
    // Replaces the whole vector without checking the dimension or the read-only flag.
    must(name, Property_Type::int_).ints = values;
}
void Property_Set::set_doubles(const std::string& name, const std::vector<double>& values)
{
    must(name, Property_Type::double_).doubles = values;
}
void Property_Set::set_strings(const std::string& name, const std::vector<std::string>& values)
{
    must(name, Property_Type::string_).strings = values;
}

// Returns the number of stored values rather than the dimension field, so a variable property
// reports how many it currently holds.
int Property_Set::dimension(const std::string& name) const
{
    const Property* p = find(name);
    if (!p) throw std::out_of_range("no property '" + name + "'");
    return p->size();
}

OfxStatus Property_Set::suite_set(const char* name, int index, Property_Type type, const void* value)
{
    if (!name) return kOfxStatErrUnknown;
    Property* p = find(name);
    if (!p) return kOfxStatErrUnknown;
    // The read-only flag is enforced only here and in suite_reset; the host's set_* calls ignore
    // it.
    if (p->type != type || p->read_only) return kOfxStatErrValue;
    if (!settable(*p, index)) return kOfxStatErrBadIndex;
    switch (type) {
        case Property_Type::int_: store(*p, index, *static_cast<const int*>(value)); break;
        case Property_Type::double_: store(*p, index, *static_cast<const double*>(value)); break;
        case Property_Type::string_: {
            // `value` points at a const char*, which is dereferenced; a null string is refused
            // before anything is stored.
            const char* s = *static_cast<const char* const*>(value);
            if (!s) return kOfxStatErrValue;
            store(*p, index, std::string(s)); // the host keeps its own copy
            break;
        }
        case Property_Type::pointer_: store(*p, index, *static_cast<void* const*>(value)); break;
    }
    return kOfxStatOK;
}

OfxStatus Property_Set::suite_get(const char* name, int index, Property_Type type, void* value)
{
    if (!name || !value) return kOfxStatErrUnknown;
    Property* p = find(name);
    if (!p || p->type != type) return kOfxStatErrUnknown;
    // Unlike the setters, reading one past the end is refused, so only stored values can be read.
    if (index < 0 || index >= p->size()) return kOfxStatErrBadIndex;
    const auto i = static_cast<size_t>(index);
    switch (type) {
        case Property_Type::int_: *static_cast<int*>(value) = p->ints[i]; break;
        case Property_Type::double_: *static_cast<double*>(value) = p->doubles[i]; break;
        case Property_Type::string_:
            *static_cast<char**>(value) = const_cast<char*>(p->strings[i].c_str());
            break;
        case Property_Type::pointer_: *static_cast<void**>(value) = p->pointers[i]; break;
    }
    return kOfxStatOK;
}

OfxStatus Property_Set::suite_reset(const char* name)
{
    Property* p = name ? find(name) : nullptr;
    if (!p) return kOfxStatErrUnknown;
    if (p->read_only) return kOfxStatErrValue;
    // All four vectors are restored whatever the type; the unused ones were empty when defined, so
    // they stay empty.
    p->ints = p->default_ints;
    p->doubles = p->default_doubles;
    p->strings = p->default_strings;
    p->pointers = p->default_pointers;
    return kOfxStatOK;
}

OfxStatus Property_Set::suite_dimension(const char* name, int* count)
{
    Property* p = name ? find(name) : nullptr;
    if (!p) return kOfxStatErrUnknown;
    // The name is looked up first, so an unknown name reports ErrUnknown even when `count` is
    // null.
    if (!count) return kOfxStatErrValue;
    *count = p->size();
    return kOfxStatOK;
}

} // namespace kv::host
