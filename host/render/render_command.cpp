#include "render_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "bundle_path.h"
#include "image_io.h"
#include "ofx_api.h"
#include "parameter_text.h"
#include "plugin.h"
#include "plugin_log.h"

namespace kv::render {
namespace {

const char* usage =
    "usage: kv-render PLUGIN [options]\n"
    "  PLUGIN                 a plug-in binary, a NAME.ofx.bundle folder, or a bundle name searched in\n"
    "                         OFX_PLUGIN_PATH and /usr/OFX/Plugins\n"
    "  --list                 list the plug-in's clips and parameters and exit\n"
    "  -i, --input FILE       image for the \"Source\" clip\n"
    "  --clip NAME=FILE       image for another input clip, e.g. --clip Background=bg.png\n"
    "  -o, --output FILE      output image; the format follows the extension (png, tif, exr, ...)\n"
    "  --set NAME=VALUE       set a parameter by unique name or label: numbers, true/false, a choice by\n"
    "                         index or option text, colours r,g,b[,a], points x,y\n"
    "  --depth 8|16|float     processing depth (default float)\n"
    "  --scale S              render scale, 0 < S <= 1 (default 1)\n"
    "  --host NAME            host name reported to the plug-in (default org.korvane.kv-render)\n"
    "  --no-host-name         report no host name\n"
    "  --context filter|general  context to run in (default filter)\n"
    "  --time T               frame to render (default 0)\n"
    "  --unpremultiplied      image files hold straight alpha: premultiply on reading, divide on writing\n"
    "  --plugin-index N       which plug-in of a binary with several (default 0)\n";

struct Options {
    std::string plugin;
    bool list = false;
    std::string input;
    std::vector<std::pair<std::string, std::string>> clips;
    std::string output;
    std::vector<std::pair<std::string, std::string>> sets;
    host::Pixel_Depth depth = host::Pixel_Depth::f32;
    double scale = 1.0;
    std::optional<std::string> host_name = std::string("org.korvane.kv-render");
    std::string context;
    double time = 0;
    bool straight_alpha = false;
    int plugin_index = 0;
};

struct Usage_Error {
    std::string text;
};

std::string status_name(OfxStatus s)
{
    static const std::map<OfxStatus, const char*> names = {
        {kOfxStatOK, "kOfxStatOK"},
        {kOfxStatFailed, "kOfxStatFailed"},
        {kOfxStatErrFatal, "kOfxStatErrFatal"},
        {kOfxStatErrUnknown, "kOfxStatErrUnknown"},
        {kOfxStatErrMissingHostFeature, "kOfxStatErrMissingHostFeature"},
        {kOfxStatErrUnsupported, "kOfxStatErrUnsupported"},
        {kOfxStatErrExists, "kOfxStatErrExists"},
        {kOfxStatErrFormat, "kOfxStatErrFormat"},
        {kOfxStatErrMemory, "kOfxStatErrMemory"},
        {kOfxStatErrBadHandle, "kOfxStatErrBadHandle"},
        {kOfxStatErrBadIndex, "kOfxStatErrBadIndex"},
        {kOfxStatErrValue, "kOfxStatErrValue"},
        {kOfxStatReplyYes, "kOfxStatReplyYes"},
        {kOfxStatReplyNo, "kOfxStatReplyNo"},
        {kOfxStatReplyDefault, "kOfxStatReplyDefault"},
        {kOfxStatErrImageFormat, "kOfxStatErrImageFormat"},
    };
    auto found = names.find(s);
    return std::to_string(s) + " (" + (found == names.end() ? "unknown status" : found->second) + ")";
}

std::pair<std::string, std::string> split_assignment(const std::string& option, const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Usage_Error{option + " expects NAME=VALUE, got '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

double parse_number(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw Usage_Error{option + " expects a number, got '" + text + "'"};
    return v;
}

Options parse(const std::vector<std::string>& args)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool has_value = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            has_value = true;
        }
        auto next = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= args.size()) throw Usage_Error{a + " needs a value"};
            return args[++i];
        };
        if (a == "-h" || a == "--help")
            throw Usage_Error{""};
        else if (a == "--list")
            o.list = true;
        else if (a == "-i" || a == "--input")
            o.input = next();
        else if (a == "--clip")
            o.clips.push_back(split_assignment(a, next()));
        else if (a == "-o" || a == "--output")
            o.output = next();
        else if (a == "--set")
            o.sets.push_back(split_assignment(a, next()));
        else if (a == "--depth") {
            const std::string d = next();
            if (d == "8")
                o.depth = host::Pixel_Depth::u8;
            else if (d == "16")
                o.depth = host::Pixel_Depth::u16;
            else if (d == "float" || d == "32")
                o.depth = host::Pixel_Depth::f32;
            else
                throw Usage_Error{"--depth expects 8, 16 or float, got '" + d + "'"};
        } else if (a == "--scale") {
            o.scale = parse_number(a, next());
            if (!(o.scale > 0 && o.scale <= 1)) throw Usage_Error{"--scale must lie in (0, 1]"};
        } else if (a == "--host")
            o.host_name = next();
        else if (a == "--no-host-name")
            o.host_name.reset();
        else if (a == "--context") {
            o.context = next();
            if (o.context != "filter" && o.context != "general")
                throw Usage_Error{"--context expects filter or general"};
        } else if (a == "--time")
            o.time = parse_number(a, next());
        else if (a == "--unpremultiplied")
            o.straight_alpha = true;
        else if (a == "--plugin-index") {
            const double n = parse_number(a, next());
            if (n < 0 || n > 1000 || n != std::floor(n))
                throw Usage_Error{"--plugin-index expects a small whole number"};
            o.plugin_index = static_cast<int>(n);
        } else if (!a.empty() && a[0] == '-')
            throw Usage_Error{"unknown option '" + a + "'"};
        else if (o.plugin.empty())
            o.plugin = a;
        else
            throw Usage_Error{"unexpected argument '" + a + "'"};
    }
    if (o.plugin.empty()) throw Usage_Error{"no plug-in given"};
    if (!o.list && o.output.empty()) throw Usage_Error{"no output file given (-o FILE)"};
    return o;
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : ", ") + x;
    return s;
}

void list_plugin(host::Plugin& plugin, const host::Effect& context, std::ostream& out)
{
    const host::Property_Set& d = plugin.descriptor().props;
    out << plugin.ofx().pluginIdentifier << " " << plugin.ofx().pluginVersionMajor << "."
        << plugin.ofx().pluginVersionMinor << "  \"" << d.get_string(kOfxPropLabel) << "\"\n";
    out << "binary: " << plugin.path() << "\n";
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

std::string context_string(const std::string& short_name)
{
    return short_name == "general" ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter;
}

bool supports(const host::Effect& descriptor, const std::string& context)
{
    for (const auto& c : descriptor.props.find(kOfxImageEffectPropSupportedContexts)->strings)
        if (c == context) return true;
    return false;
}

int plugin_failure(const std::string& what, OfxStatus status, host::Host& host, const Plugin_Log_Watch& log,
                   std::ostream& err)
{
    err << "kv-render: " << what << " failed: status " << status_name(status) << "\n";
    for (const auto& line : log.new_lines())
        err << "  log " << line << "\n";
    for (const auto& m : host.messages())
        err << "  message " << m.type << ": " << m.text << "\n";
    return 1;
}

std::string size_text(const host::Image_Buffer& image)
{
    return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
           host::depth_string(image.depth);
}

} // namespace

int run_render_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options o;
    try {
        o = parse(args);
    } catch (const Usage_Error& e) {
        if (e.text.empty()) {
            out << usage;
            return 0;
        }
        err << "kv-render: " << e.text << "\n" << usage;
        return 2;
    }

    std::string error;
    const char* search = std::getenv("OFX_PLUGIN_PATH");
    const std::string path = host::resolve_plugin(o.plugin, search ? search : "", error);
    if (path.empty()) {
        err << "kv-render: " << error << "\n";
        return 2;
    }
    host::Host_Options host_options;
    host_options.name = o.host_name;
    host_options.label = "kv-render";
    host::Host host(host_options);
    const Plugin_Log_Watch log;
    auto plugin = host::Plugin::open(host, path, o.plugin_index, error);
    if (!plugin) {
        err << "kv-render: " << error << "\n";
        return 2;
    }
    if (OfxStatus s = plugin->load(); s != kOfxStatOK && s != kOfxStatReplyDefault)
        return plugin_failure("loading the plug-in", s, host, log, err);
    if (OfxStatus s = plugin->describe(); s != kOfxStatOK)
        return plugin_failure("describe", s, host, log, err);
    std::string context = context_string(o.context.empty() ? "filter" : o.context);
    if (!supports(plugin->descriptor(), context)) {
        if (!o.context.empty()) {
            err << "kv-render: the plug-in does not support the " << o.context << " context\n";
            return 2;
        }
        context = kOfxImageEffectContextGeneral;
    }
    if (OfxStatus s = plugin->describe_in_context(context); s != kOfxStatOK)
        return plugin_failure("describe in context", s, host, log, err);
    if (o.list) {
        list_plugin(*plugin, *plugin->context_descriptor(context), out);
        return 0;
    }

    // Inputs first: bad files and names are reported before the plug-in does any work.
    const host::Effect& described = *plugin->context_descriptor(context);
    std::vector<std::pair<std::string, std::string>> inputs = o.clips;
    if (!o.input.empty()) inputs.insert(inputs.begin(), {"Source", o.input});
    std::map<std::string, std::shared_ptr<host::Image_Buffer>> images;
    for (const auto& [clip, file] : inputs) {
        const host::Clip_Object* c = described.clip(clip);
        if (!c || c->is_output()) {
            std::vector<std::string> names;
            for (const auto& x : described.clips)
                if (!x->is_output()) names.push_back(x->name);
            err << "kv-render: unknown clip '" << clip << "'; the plug-in's input clips are: " << join(names)
                << "\n";
            return 2;
        }
        Image_File_Info info;
        auto image = read_image(file, o.straight_alpha, info, error);
        if (!image) {
            err << "kv-render: " << error << "\n";
            return 2;
        }
        images[clip] = image;
        out << "input " << clip << ": " << file << " (" << info.format << ", " << size_text(*image) << ")\n";
    }
    if (const host::Clip_Object* source = described.clip("Source");
        source && !source->props.get_int(kOfxImageClipPropOptional) && !images.count("Source")) {
        err << "kv-render: no input image for the Source clip (-i FILE)\n";
        return 2;
    }
    if (!can_write_format(o.output)) {
        err << "kv-render: cannot write '" << o.output << "': unknown image format\n";
        return 2;
    }

    OfxStatus status = kOfxStatFailed;
    auto instance = plugin->create_instance(context, status);
    if (!instance) return plugin_failure("creating the instance", status, host, log, err);
    for (const auto& [name, image] : images)
        instance->connect(name, image);
    for (const auto& [name, value] : o.sets) {
        host::Param_Object* param = find_parameter(instance->effect(), name, error);
        if (!param || !set_parameter(*param, value, error)) {
            err << "kv-render: " << error << "\n";
            return 2;
        }
        out << "set " << param->name << " = " << value << "\n";
        if (OfxStatus s =
                instance->instance_changed(kOfxTypeParameter, param->name, kOfxChangeUserEdited, o.time);
            s != kOfxStatOK && s != kOfxStatReplyDefault)
            return plugin_failure("changing parameter '" + param->name + "'", s, host, log, err);
    }

    host::Render_Request request;
    request.time = o.time;
    request.render_scale = {o.scale, o.scale};
    request.depth = o.depth;
    std::shared_ptr<host::Image_Buffer> output;
    const auto start = std::chrono::steady_clock::now();
    status = instance->render(request, output);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != kOfxStatOK || !output) return plugin_failure("render", status, host, log, err);
    for (const auto& v : host.violations())
        err << "kv-render: warning: the plug-in broke a host rule: " << v << "\n";
    if (!write_image(o.output, *output, o.straight_alpha, error)) {
        err << "kv-render: " << error << "\n";
        return 2;
    }
    std::ostringstream line;
    line << std::fixed << std::setprecision(2) << ms;
    out << "rendered " << plugin->ofx().pluginIdentifier << " (" << context << ", "
        << host::depth_string(o.depth) << ", scale " << o.scale << ", host "
        << (o.host_name ? *o.host_name : std::string("(none)")) << ") -> " << o.output << " ("
        << size_text(*output) << ") in " << line.str() << " ms\n";
    return 0;
}

} // namespace kv::render
