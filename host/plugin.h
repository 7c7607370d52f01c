#pragma once
// A plug-in binary loaded into the host, and the instances made from it. Every action goes through
// Plugin::call, which checks afterwards that the plug-in gave back its images and image memory.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "host_objects.h"

namespace kv::host {

class Instance;

class Plugin {
public:
    // Opens the binary at `path` and hands the host to plug-in number `index`; null with `error` set when
    // the file cannot be loaded, is not an OpenFX plug-in, has no such plug-in or an unsupported API.
    static std::unique_ptr<Plugin> open(Host& host, const std::string& path, int index, std::string& error);
    // The number of plug-ins in the binary at `path`, or -1 with `error` set.
    static int count(const std::string& path, std::string& error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Host& host() { return host_; }
    const OfxPlugin& ofx() const { return *plugin_; }
    int plugin_count() const { return count_; }
    const std::string& path() const { return path_; }

    OfxStatus load();
    OfxStatus unload();
    OfxStatus describe();
    OfxStatus describe_in_context(const std::string& context);
    // load, describe and describe-in-context for `context`; the first failing status, or OK.
    OfxStatus load_and_describe(const std::string& context);

    Effect& descriptor() { return *descriptor_; }
    Effect* context_descriptor(const std::string& context);
    // Makes an instance in a described context and runs the create-instance action; null with `status`
    // set when the context was not described or the action failed.
    std::unique_ptr<Instance> create_instance(const std::string& context, OfxStatus& status);

    // Runs one action; `effect` names the object whose images and memory are checked afterwards.
    OfxStatus call(const std::string& action, Effect* effect, Property_Set* in, Property_Set* out);

private:
    Plugin(Host& host, void* library, std::string path);

    Host& host_;
    void* library_;
    std::string path_;
    int count_ = 0;
    OfxPlugin* plugin_ = nullptr;
    bool loaded_ = false;
    std::unique_ptr<Effect> descriptor_;
    std::map<std::string, std::unique_ptr<Effect>> contexts_;
};

struct Render_Request {
    double time = 0;
    OfxPointD render_scale{1, 1};
    Pixel_Depth depth = Pixel_Depth::f32;
    std::optional<OfxRectI> window;  // default: the output's region of definition at the render scale
    int row_padding = 0;             // extra bytes at the end of every output row
    int guard_bytes = 0;             // bytes before and after the output's rows (Image_Buffer::guard)
    bool keep_failed_output = false; // hand the output image back also when the render fails
};
// The output image covers the render window (and Host_Options::output_margin pixels around it), is
// stored top-down with Host_Options::negative_row_bytes, and has the Source's pixel aspect.

class Instance {
public:
    Instance(Plugin& plugin, const Effect& context_descriptor);
    ~Instance(); // runs the destroy-instance action when the instance was created
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Effect& effect() { return *effect_; }
    Plugin& plugin() { return plugin_; }
    OfxStatus create();

    // Set-up, by the host's user. Throw std::invalid_argument for an unknown clip or parameter.
    void connect(const std::string& clip, std::shared_ptr<Image_Buffer> image);
    void disconnect(const std::string& clip);
    Param_Object& param(const std::string& name);
    void set_project_size(double width, double height);
    // The depth the clips deliver images in outside a render (as fixed by the clip preferences), e.g.
    // inside an instance-changed action; a render uses its own and leaves it set.
    void set_depth(Pixel_Depth depth);

    // Actions. Images fetched inside an instance-changed action come at its render scale.
    OfxStatus instance_changed(const std::string& type, const std::string& name, const std::string& reason,
                               double time = 0, OfxPointD render_scale = {1, 1});
    OfxStatus region_of_definition(double time, OfxPointD render_scale, OfxRectD& rod);
    OfxStatus regions_of_interest(double time, OfxPointD render_scale, OfxRectD region,
                                  std::map<std::string, OfxRectD>& rois);
    OfxStatus frames_needed(double time, std::map<std::string, std::vector<double>>& ranges);
    OfxStatus clip_preferences(Property_Set& out);
    OfxStatus render(const Render_Request& request, std::shared_ptr<Image_Buffer>& output);

    // The output's pixel aspect: the Source's, or the project's without a Source image.
    double output_pixel_aspect() const;

private:
    void prepare(Pixel_Depth depth, OfxPointD render_scale);
    void image_effect_region(OfxRectD& rod) const;
    void unprepare();

    Plugin& plugin_;
    std::unique_ptr<Effect> effect_;
    bool created_ = false;
    bool project_set_ = false;
};

} // namespace kv::host
