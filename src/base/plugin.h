#pragma once
// The host-independent base class of every effect, and the two functions each effect library
// supplies to the framework at link time.

#include <list>
#include <map>
#include <string>

#include "base/host_context.h"
#include "base/layer_region.h"
#include "base/parameter.h"
#include "base/parameter_factory.h"
#include "base/plugin_context.h"
#include "base/plugin_description.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel_format.h"
#include "util/render_context.h"

namespace kv {

class Plugin {
public:
    explicit Plugin(const Host_Context& host_context);
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Every parameter the effect created, in creation order, groups closed by their group ends.
    virtual std::list<Parameter*>& parameters() = 0;
    // After every parameter or clip change: enable and disable parameters here.
    virtual void update_parameter_states(Plugin_Context context);
    // Only for changes the user made; name is the parameter's unique name or the clip's name.
    virtual void parameter_changed(Plugin_Context context, Render_Context render_context, std::string name);
    virtual void render(Plugin_Context context, Render_Context render_context, Layer_Description source,
                        Layer_Description output, std::map<std::string, Layer_Description> layers,
                        Pixel_Format output_format);
    // regions holds the source clip and every connected layer clip, each in its own pixels at the
    // action's render scale (layer_region.h); `requested` lies on the source's pixels. Only the four
    // bounds of an answer are read.
    virtual Layer_Region region_of_definition(Plugin_Context context,
                                              const std::map<std::string, Layer_Region>& regions);
    virtual Region_Bounds region_of_interest(Plugin_Context context, std::string clip_name,
                                             Region_Bounds requested,
                                             const std::map<std::string, Layer_Region>& regions);

    Host_Context host_context;
};

// Supplied by each effect library.
const Plugin_Description& plugin_description();
Plugin* create_plugin(Parameter_Factory& factory);

} // namespace kv
