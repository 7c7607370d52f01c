// The three functions through which the framework reaches the Nebulite effect: its identity, the
// log folder, and the creation of its plug-in object.

#include <memory>
#include <string>

#include "base/openfx/ofx_dynamic_pixel_type_translation.h"
#include "base/openfx/ofx_host_context.h"
#include "base/plugin.h"
#include "base/system_dependencies.h"
#include "plugins/nebulite/nebulite_plugin.h"
#include "util/log.h"

namespace kv {

void set_log_folder(const std::string& folder)
{
    Log& log = process_log();
    log.set_path(home_folder() + folder);
    log.set_active(false);
}

namespace {
const char* const nebulite_log_folder = "korvane/nebulite_ofx";
}

const Plugin_Description& plugin_description()
{
    set_log_folder(nebulite_log_folder);
    static const Plugin_Description description("KV Nebulite", "Korvane", 1, 5, 2, 3,
                                                "Simulates a camera's nebulite effect.\n",
                                                "com.korvane.openfx.Nebulite");
    return description;
}

Plugin* create_plugin(Parameter_Factory& factory)
{
    set_log_folder(nebulite_log_folder);
    const Host_Context host_context = ofx::host_context();
    return new Nebulite_Plugin<Pixel_To_Template_OFX>(host_context, factory);
}

} // namespace kv
