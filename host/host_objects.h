#pragma once
// The objects behind the handles the host gives a plug-in: effects (descriptors and instances), their
// clips and parameters, fetched images and image memory blocks.

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image_buffer.h"
#include "property_set.h"
#include "tracked.h"

namespace kv::host {

class Host;
struct Effect;

// Converts a tracked object to the C handle type the plug-in sees.
template <class Handle>
Handle handle_of(Tracked* object)
{
    return reinterpret_cast<Handle>(object);
}

struct Param_Object : Tracked {
    Param_Object(std::string name, std::string type);
    std::string name;
    std::string type;
    Property_Set props;
    int dimension = 0;         // number of values: 0 for groups, pages and buttons
    bool is_int = false;       // values are ints (integer, boolean, choice kinds)
    bool is_string = false;    // value is a string (string, custom, string choice)
    std::vector<double> value; // current value (ints stored exactly)
    std::string text;          // current value of string kinds
    std::map<double, std::vector<double>> keys;

    // Value at time t: the current value without keys; with keys, linear between keys for double kinds,
    // the previous key for int kinds, the nearest end key outside the keyed range.
    std::vector<double> value_at(double t) const;
};

struct Param_Set : Tracked {
    explicit Param_Set(Effect& effect) : Tracked(Handle_Kind::param_set), effect(effect) {}
    Effect& effect;
    std::vector<std::unique_ptr<Param_Object>> params; // in definition order
    int edit_depth = 0;
    Param_Object* find(const std::string& name) const;
};

struct Clip_Object : Tracked {
    Clip_Object(Effect& effect, std::string name)
        : Tracked(Handle_Kind::clip), effect(effect), name(std::move(name))
    {}
    Effect& effect;
    std::string name;
    Property_Set props;
    std::shared_ptr<Image_Buffer> source;   // the connected image at full resolution
    std::shared_ptr<Image_Buffer> prepared; // the image in the current action's depth and scale
    bool is_output() const { return name == "Output"; }
};

// A fetched image is its own property set: clipReleaseImage receives that set.
struct Fetched_Image : Property_Set {
    Effect* effect = nullptr;
    std::shared_ptr<Image_Buffer> buffer;
    bool private_copy = false; // the buffer belongs to this image alone and goes with it
};

struct Free_Deleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct Memory_Block : Tracked {
    Memory_Block() : Tracked(Handle_Kind::image_memory) {}
    Effect* effect = nullptr;
    // From calloc, as a host's fresh memory comes: large blocks are mapped zero pages that cost
    // nothing until the plug-in touches them, inside its own jobs (which query abort).
    std::unique_ptr<unsigned char, Free_Deleter> storage;
    size_t size = 0;
    int locks = 0;
};

enum class Effect_Kind { descriptor, context_descriptor, instance };

struct Effect : Tracked {
    Effect(Host& host, Effect_Kind kind) : Tracked(Handle_Kind::effect), host(host), kind(kind), params(*this)
    {}
    Host& host;
    Effect_Kind kind;
    std::string context;
    Property_Set props;
    Param_Set params;
    std::vector<std::unique_ptr<Clip_Object>> clips; // in definition order
    // Render state of an instance.
    std::shared_ptr<Image_Buffer> output;
    Pixel_Depth depth = Pixel_Depth::f32;
    OfxPointD render_scale{1, 1};
    // Actions of this effect under way; an interface thread's and a render thread's may overlap.
    // Counted under the host's lock.
    int action_depth = 0;

    Clip_Object* clip(const std::string& name) const;
};

} // namespace kv::host
