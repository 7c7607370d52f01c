#pragma once
// The OpenFX effect object of one instance: turns the host's instance actions into calls of the
// effect's host-independent Plugin, and owns that Plugin.

#include <map>
#include <memory>
#include <string>

#include "base/layer_region.h"
#include "base/openfx/ofx_pixel_grid.h"
#include "base/plugin.h"
#include "base/plugin_context.h"
#include "ofxs_clip.h"
#include "ofxs_image_effect.h"
#include "util/pixel/layer.h"
#include "util/render_context.h"
#include "util/timing_table.h"

namespace kv {

class Plugin_OFX : public OFX::ImageEffect {
public:
    explicit Plugin_OFX(OfxImageEffectHandle handle);
    ~Plugin_OFX() override;

    // Takes the object out of `plugin`; a previously owned one is deleted.
    void set_plugin(std::unique_ptr<Plugin>& plugin);
    Plugin* plugin() const { return plugin_.get(); }

    Plugin_Context get_plugin_context(double time, OfxPointD render_scale);
    Render_Context get_render_context(OFX::ImageEffect* effect, Timing_Table* table);
    // The source clip (connected or not) and every connected layer clip, each in its own pixels at
    // `render_scale` (layer_region.h).
    std::map<std::string, Layer_Region> get_layer_regions(double time, OfxPointD render_scale);
    // Describes the named clip's image at `time` and returns the pointer that keeps it alive; leaves
    // `description` as it was when the clip is not connected or has no image there.
    std::shared_ptr<OFX::Image> fetch_layer(OFX::ImageEffect* effect, Layer_Description& description,
                                            const std::string& clip_name, double time,
                                            OfxPointD render_scale);

    void render(const OFX::RenderArguments& args) override;
    bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) override;
    void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args,
                              OFX::RegionOfInterestSetter& rois) override;
    void getFramesNeeded(const OFX::FramesNeededArguments& args, OFX::FramesSetter& frames) override;
    void getClipPreferences(OFX::ClipPreferencesSetter& preferences) override;
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;
    void changedClip(const OFX::InstanceChangedArgs& args, const std::string& name) override;

private:
    // The clips of get_layer_regions as the host gives them, with their pixels.
    std::map<std::string, Clip_Region> clip_regions(double time, OfxPointD render_scale);
    void instance_changed(const OFX::InstanceChangedArgs& args, const std::string& name);
    Plugin& the_plugin();

    std::unique_ptr<Plugin> plugin_;
};

} // namespace kv
