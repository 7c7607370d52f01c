#pragma once
// The host's typed property store: int, double, string and pointer properties of fixed or variable
// dimension. The suite-facing calls answer with the status codes of the property suite; the host's own
// calls bypass the read-only flag.

#include <map>
#include <string>
#include <vector>

#include "ofx_core.h"
#include "tracked.h"

namespace kv::host {

enum class Property_Type { int_, double_, string_, pointer_ };

struct Property {
    Property_Type type = Property_Type::int_;
    int dimension = 1; // 0: variable
    bool read_only = false;
    std::vector<int> ints;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<void*> pointers;
    // The values the property was defined with, for propReset.
    std::vector<int> default_ints;
    std::vector<double> default_doubles;
    std::vector<std::string> default_strings;
    std::vector<void*> default_pointers;
    int size() const;
};

class Property_Set : public Tracked {
public:
    Property_Set() : Tracked(Handle_Kind::property_set) {}
    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    static Property_Set* from(OfxPropertySetHandle handle)
    {
        return lookup<Property_Set>(handle, Handle_Kind::property_set);
    }

    // Definitions; dimension 0 is variable, -1 takes the number of values given.
    void define_int(const std::string& name, std::vector<int> values, int dimension = -1,
                    bool read_only = false);
    void define_double(const std::string& name, std::vector<double> values, int dimension = -1,
                       bool read_only = false);
    void define_string(const std::string& name, std::vector<std::string> values, int dimension = -1,
                       bool read_only = false);
    void define_pointer(const std::string& name, void* value, bool read_only = false);
    bool has(const std::string& name) const { return props_.count(name) != 0; }
    const Property* find(const std::string& name) const;
    Property* find(const std::string& name);
    const std::map<std::string, Property>& all() const { return props_; }
    // Copies every property of `other` into this set (definitions and values).
    void copy_from(const Property_Set& other);

    // Host-side access; throws std::out_of_range on an unknown name or a bad index.
    int get_int(const std::string& name, int index = 0) const;
    double get_double(const std::string& name, int index = 0) const;
    const std::string& get_string(const std::string& name, int index = 0) const;
    void* get_pointer(const std::string& name, int index = 0) const;
    void set_int(const std::string& name, int value, int index = 0);
    void set_double(const std::string& name, double value, int index = 0);
    void set_string(const std::string& name, const std::string& value, int index = 0);
    void set_pointer(const std::string& name, void* value, int index = 0);
    void set_ints(const std::string& name, const std::vector<int>& values);
    void set_doubles(const std::string& name, const std::vector<double>& values);
    void set_strings(const std::string& name, const std::vector<std::string>& values);
    int dimension(const std::string& name) const;

    // Suite-side access with status codes.
    OfxStatus suite_set(const char* name, int index, Property_Type type, const void* value);
    OfxStatus suite_get(const char* name, int index, Property_Type type, void* value);
    OfxStatus suite_reset(const char* name);
    OfxStatus suite_dimension(const char* name, int* count);

private:
    Property& must(const std::string& name, Property_Type type);
    const Property& must(const std::string& name, Property_Type type) const;
    std::map<std::string, Property> props_;
};

} // namespace kv::host
