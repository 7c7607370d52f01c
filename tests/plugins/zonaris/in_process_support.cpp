/*
 * Builds the in-process Zonaris and its clip services: the plugin asks its host context for the
 * API, the host family and the clip names, and plugin_context serves layers from `clips`, with no
 * float layers and a factor of 1.
 */
#include "in_process.h"

namespace kv::test {

In_Process_Zonaris::In_Process_Zonaris(Plugin_Host host) : host_family(host)
{
    Host_Context context;
    context.plugin_api = [] { return Plugin_Api::openfx; };
    // Captures this, so a later change to host_family is what the plugin sees on its next query.
    context.plugin_host = [this] { return host_family; };
    context.source_clip_name = [] { return std::string("Source"); };
    context.output_clip_name = [] { return std::string("Output"); };
    plugin = std::make_unique<Zonaris>(context, factory);
}

Plugin_Context In_Process_Zonaris::plugin_context()
{
    Plugin_Context context;
    context.get_float_layer = [](std::string) { return std::shared_ptr<Layer<float>>(); };
    context.has_float_layer = [](std::string) { return false; };
    context.get_factor = [] { return 1.0; };
    context.get_layer = [this](std::string name) {
        auto layer = std::make_shared<Layer_Typeless>();
        const auto found = clips.find(name);
        if (found != clips.end()) static_cast<Layer_Description&>(*layer) = found->second;
        return layer;
    };
    context.get_source_description = [this] {
        // operator[] adds an empty "Source" entry when none is set; the data pointer is then
        // cleared so only geometry is described.
        Layer_Description d = clips["Source"];
        d.data = nullptr;
        return d;
    };
    return context;
}

} // namespace kv::test
