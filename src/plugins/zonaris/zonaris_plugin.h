#pragma once
// Zonaris_Plugin: the host-independent plug-in object of the Zonaris effect. It owns the parameter
// set, enables parameters by the chosen view, keeps the frame's region (the blur does not widen it),
// and renders through the pixel-type translation policy it is instantiated with
// (Pixel_To_Template_OFX).
//
// `pending_action`, `action_clock` and `render_clock` carry a focal-distance pick or "auto range"
// from a parameter change to the next render on hosts that want them deferred; a parameter change and
// a render may touch them from different threads at once, so each is read and written whole.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "base/plugin.h"
#include "plugins/zonaris/zonaris_actions.h"
#include "plugins/zonaris/zonaris_parameter_set.h"

namespace kv {

template <class Pixel_Translation>
class Zonaris_Plugin : public Plugin {
public:
    Zonaris_Plugin(const Host_Context& host_context, Parameter_Factory& factory);
    ~Zonaris_Plugin() override;

    std::list<Parameter*>& parameters() override;
    void update_parameter_states(Plugin_Context context) override;
    // The focal-distance pick and "auto range" (zonaris_actions.h); any other change renews the
    // library-wide stamp that gates the pick.
    void parameter_changed(Plugin_Context context, Render_Context render_context, std::string name) override;
    void render(Plugin_Context context, Render_Context render_context, Layer_Description source,
                Layer_Description output, std::map<std::string, Layer_Description> layers,
                Pixel_Format output_format) override;
    // The source clip's region, unchanged.
    Layer_Region region_of_definition(Plugin_Context context,
                                      const std::map<std::string, Layer_Region>& regions) override;

    Zonaris_Parameter_Set parameter_set;
    std::atomic<std::int32_t> pending_action{zonaris_action_none};
    std::atomic<std::clock_t> action_clock; // processor clock of the last deferred request
    std::atomic<std::clock_t> render_clock; // processor clock at the end of the last render
};

} // namespace kv
