#pragma once
// Zonaris_Plugin built in the test program itself, on in-memory parameters and a host context of the
// test's choosing: for the behaviour a host cannot show directly (which parameters are read and
// enabled, odd render geometry, the processor clock).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/openfx/ofx_dynamic_pixel_type_translation.h"
#include "memory_parameters.h"
#include "plugins/zonaris/zonaris_plugin.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"

namespace kv::test {

using Zonaris = Zonaris_Plugin<Pixel_To_Template_OFX>;

struct In_Process_Zonaris {
    explicit In_Process_Zonaris(Plugin_Host host = Plugin_Host::other);

    // The value of a parameter by unique name (the first number).
    double value(const std::string& name) { return factory.values.at(name).at(0); }
    void set(const std::string& name, std::vector<double> v) { factory.values.at(name) = std::move(v); }

    // Clip services: get_layer answers `clips` (an absent name gives a description without data).
    Plugin_Context plugin_context();

    Memory_Parameter_Factory factory;
    Plugin_Host host_family;
    std::map<std::string, Layer_Description> clips;
    std::unique_ptr<Zonaris> plugin;
};

// The untyped description of a typed view, as the framework hands it to the effect.
template <class P>
Layer_Description description_of(const Layer<P>& layer)
{
    Layer_Description d;
    d.width = layer.width();
    d.height = layer.height();
    copy_placement(d, layer);
    d.data = layer.data;
    d.stride = layer.stride;
    d.pixel_format = pixel_format_rgba(static_cast<int64_t>(sizeof(typename P::value_type)));
    return d;
}

} // namespace kv::test
