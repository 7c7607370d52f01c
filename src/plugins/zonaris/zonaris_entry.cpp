// The three functions the framework binds the Zonaris library with: its identity, the log folder, and
// the creation of its plug-in object for a parameter factory.

#include <memory>
#include <string>

#include "base/openfx/ofx_dynamic_pixel_type_translation.h"
#include "base/openfx/ofx_host_context.h"
#include "base/plugin.h"
#include "base/system_dependencies.h"
#include "plugins/zonaris/zonaris_plugin.h"
#include "util/log.h"

namespace kv {

namespace {

constexpr const char* log_folder = "korvane/zonaris_ofx";

} // namespace

// Points the process log at the Zonaris log file in the home folder; it is written only if it exists.
void set_log_folder(const std::string& folder)
{
    process_log().set_path(home_folder() + folder);
    process_log().set_active(false);
}

const Plugin_Description& plugin_description()
{
    set_log_folder(log_folder);
    process_log().write("getting plugin description\n", 1);
    static const Plugin_Description description("KV Zonaris", "Korvane", 1, 5, 2, 3,
                                                "Simulates a camera's focus change (Zonaris).\n",
                                                "com.korvane.openFX.Zonaris");
    return description;
}

Plugin* create_plugin(Parameter_Factory& factory)
{
    set_log_folder(log_folder);
    const Host_Context host_context = ofx::host_context();
    return new Zonaris_Plugin<Pixel_To_Template_OFX>(host_context, factory);
}

} // namespace kv
