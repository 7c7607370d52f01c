#pragma once
// Nebulite_Plugin: the Nebulite effect as the framework sees it. It owns the parameter set, enables
// the parameters that matter for the chosen view and the connected clips, widens the regions by the
// blur margin and hands every render to the pixel-type translation `Translation`, which calls the
// typed render pipeline for the output's pixel type. It keeps no state of its own: every value lives
// in the host's parameters.

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "base/plugin.h"
#include "plugins/nebulite/nebulite_margin.h"
#include "plugins/nebulite/nebulite_parameter_set.h"

namespace kv {

// Which parameters are enabled for one combination of the values that decide it.
struct Nebulite_Enabled_Inputs {
    int show = 0;
    bool iris_connected = false;
    bool background_connected = false;
    bool extend = false;
    int outside_horizontal = 0;
    int outside_vertical = 0;
};

// Sets the enabled state of every parameter the state depends on (not "show", not the group ends).
void update_nebulite_parameter_states(Nebulite_Parameter_Set& set, const Nebulite_Enabled_Inputs& inputs);

template <class Translation>
class Nebulite_Plugin : public Plugin {
public:
    Nebulite_Plugin(const Host_Context& host_context, Parameter_Factory& factory);
    ~Nebulite_Plugin() override;

    std::list<Parameter*>& parameters() override;
    void update_parameter_states(Plugin_Context context) override;
    void parameter_changed(Plugin_Context context, Render_Context render_context, std::string name) override;
    void render(Plugin_Context context, Render_Context render_context, Layer_Description source,
                Layer_Description output, std::map<std::string, Layer_Description> layers,
                Pixel_Format output_format) override;
    Layer_Region region_of_definition(Plugin_Context context,
                                      const std::map<std::string, Layer_Region>& regions) override;
    Region_Bounds region_of_interest(Plugin_Context context, std::string clip_name, Region_Bounds requested,
                                     const std::map<std::string, Layer_Region>& regions) override;

    // Width of the iris softening in full-resolution pixels for an iris of `radius`, from the source
    // clip's description (see nebulite_margin.h).
    float scaled_soften(Plugin_Context context, float radius, float soften);

    Nebulite_Parameter_Set& parameter_set() { return parameters_; }

private:
    // How far the blur reaches beyond the source, in pixels at the regions' render scale
    // (nebulite_margin.h), from the clips' regions alone: it needs no image.
    Nebulite_Margin margin(const std::map<std::string, Layer_Region>& regions);

    Nebulite_Parameter_Set parameters_;
};

struct Pixel_To_Template_OFX;
extern template class Nebulite_Plugin<Pixel_To_Template_OFX>;

} // namespace kv
