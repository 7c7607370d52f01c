/*
 * Writes a plug-in's listing as plain text. A title line comes from the plug-in's OFX identifier
 * and version and its descriptor's label. The descriptor's contexts and depths follow, each joined
 * on one line. Then come the given context's clips and parameters, one per line, each parameter's
 * text built by describe_parameter.
 */
#include "plugin_listing.h"

#include "ofx_api.h"
#include "parameter_text.h"
#include "render_text.h"

namespace kv::render {

void list_plugin(host::Plugin& plugin, const host::Effect& context, std::ostream& out)
{
    const host::Property_Set& d = plugin.descriptor().props;
    out << plugin.ofx().pluginIdentifier << " " << plugin.ofx().pluginVersionMajor << "."
        << plugin.ofx().pluginVersionMinor << "  \"" << d.get_string(kOfxPropLabel) << "\"\n";
    out << "binary: " << plugin.path() << "\n";
    // Both find results are dereferenced unchecked, so the descriptor must hold the
    // supported-contexts and supported-depths properties.
    out << "contexts: " << join(d.find(kOfxImageEffectPropSupportedContexts)->strings) << "\n";
    out << "depths: " << join(d.find(kOfxImageEffectPropSupportedPixelDepths)->strings) << "\n";
    out << "clips (" << context.context << "):\n";
    for (const auto& c : context.clips) {
        out << "  " << c->name;
        if (c->is_output())
            out << "  output";
        else
            out << (c->props.get_int(kOfxImageClipPropOptional) ? "  optional input" : "  input");
        out << "\n";
    }
    out << "parameters:\n";
    for (const auto& p : context.params.params)
        out << "  " << describe_parameter(*p) << "\n";
}

} // namespace kv::render
