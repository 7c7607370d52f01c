/*
 * Loads an OpenFX binary with dlopen and wraps one plug-in from it. open() resolves the entry
 * points, hands over the host and checks the plug-in's API. load(), describe() and
 * describe_in_context() then run in that order, and each context descriptor is kept for
 * create_instance(), which builds an Instance from it. Every action passes through call(), which
 * reports its start and end to the host, and the library stays open while the Plugin lives.
 */
#include "plugin.h"

#include <dlfcn.h>

#include "bundle_path.h"
#include "ofx_api.h"

namespace kv::host {
namespace {

using Count_Function = int (*)();
using Get_Function = OfxPlugin* (*)(int);
using Set_Host_Function = OfxStatus (*)(const OfxHost*);

// RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than mid-action;
// RTLD_LOCAL keeps the plug-in's symbols out of the global namespace. error is set only on
// failure.
void* open_library(const std::string& path, std::string& error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = "cannot load '" + path + "': " + (why ? why : "unknown error");
    }
    return library;
}

// Both entry points are required; OfxSetHost is optional and is looked up separately in open().
bool entry_points(void* library, const std::string& path, Count_Function& count, Get_Function& get,
                  std::string& error)
{
    count = reinterpret_cast<Count_Function>(dlsym(library, "OfxGetNumberOfPlugins"));
    get = reinterpret_cast<Get_Function>(dlsym(library, "OfxGetPlugin"));
    if (!count || !get) {
        error = "'" + path + "' is not an OpenFX plug-in (no OfxGetNumberOfPlugins/OfxGetPlugin)";
        return false;
    }
    return true;
}

// `file_path` is what the plug-in's file path property says: its binary, or its bundle folder.
void init_effect_descriptor(Effect& e, const std::string& file_path)
{
    // These are defaults the plug-in may overwrite while describing. Type and file path are
    // read-only, and the version starts as an empty list.
    Property_Set& p = e.props;
    p.define_string(kOfxPropType, {kOfxTypeImageEffect}, 1, true);
    p.define_string(kOfxPropLabel, {""});
    p.define_string(kOfxPropShortLabel, {""});
    p.define_string(kOfxPropLongLabel, {""});
    p.define_int(kOfxPropVersion, {}, 0);
    p.define_string(kOfxPropVersionLabel, {""});
    p.define_string(kOfxPropPluginDescription, {""});
    p.define_string(kOfxImageEffectPluginPropGrouping, {""});
    p.define_string(kOfxImageEffectPropSupportedContexts, {}, 0);
    p.define_string(kOfxImageEffectPropSupportedPixelDepths, {}, 0);
    p.define_string(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
    p.define_int(kOfxImageEffectPluginPropSingleInstance, {0});
    p.define_int(kOfxImageEffectPluginPropHostFrameThreading, {1});
    p.define_int(kOfxImageEffectPropSupportsMultiResolution, {1});
    p.define_int(kOfxImageEffectPropSupportsTiles, {1});
    p.define_int(kOfxImageEffectPropTemporalClipAccess, {0});
    p.define_int(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
    p.define_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    p.define_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    p.define_string(kOfxImageEffectPropClipPreferencesSlaveParam, {}, 0);
    p.define_int(kOfxImageEffectInstancePropSequentialRender, {0});
    p.define_pointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
    p.define_string(kOfxPluginPropFilePath, {file_path}, 1, true);
    p.define_string(kOfxPluginPropParamPageOrder, {}, 0);
}

} // namespace

// Opens the library only to count its plug-ins, then closes it again, without calling OfxSetHost.
// -1 means it could not be loaded or lacks the entry points, with error set.
int Plugin::count(const std::string& path, std::string& error)
{
    void* library = open_library(path, error);
    if (!library) return -1;
    Count_Function count = nullptr;
    Get_Function get = nullptr;
    const int n = entry_points(library, path, count, get, error) ? count() : -1;
    dlclose(library);
    return n;
}

std::unique_ptr<Plugin> Plugin::open(Host& host, const std::string& path, int index, std::string& error)
{
    void* library = open_library(path, error);
    if (!library) return nullptr;
    // The Plugin owns the library from here, so each failure return below closes it through the
    // destructor.
    std::unique_ptr<Plugin> plugin(new Plugin(host, library, path));
    Count_Function count = nullptr;
    Get_Function get = nullptr;
    if (!entry_points(library, path, count, get, error)) return nullptr;
    // The library-wide OfxSetHost, when present, runs before the plug-in count is read, and a
    // refusal aborts the open.
    if (auto set_host = reinterpret_cast<Set_Host_Function>(dlsym(library, "OfxSetHost"))) {
        if (set_host(host.ofx_host()) != kOfxStatOK) {
            error = "'" + path + "' refused the host";
            return nullptr;
        }
    }
    plugin->count_ = count();
    if (index < 0 || index >= plugin->count_) {
        error = "'" + path + "' has " + std::to_string(plugin->count_) + " plug-ins, no plug-in number " +
                std::to_string(index);
        return nullptr;
    }
    plugin->plugin_ = get(index);
    const OfxPlugin* p = plugin->plugin_;
    // Every pointer used later must be present: setHost is called just below, and mainEntry is
    // called by call().
    if (!p || !p->pluginApi || std::string(p->pluginApi) != kOfxImageEffectPluginApi ||
        p->apiVersion != kOfxImageEffectPluginApiVersion || !p->setHost || !p->mainEntry ||
        !p->pluginIdentifier) {
        error = "'" + path + "' offers no image-effect plug-in of API version 1";
        return nullptr;
    }
    p->setHost(host.ofx_host());
    return plugin;
}

Plugin::Plugin(Host& host, void* library, std::string path)
    : host_(host), library_(library), path_(std::move(path))
{}

// dlclose comes last, because the unload action and the descriptors' teardown come first while the
// library is still loaded.
Plugin::~Plugin()
{
    contexts_.clear();
    if (loaded_) unload();
    descriptor_.reset();
    if (library_) dlclose(library_);
}

// The effect and property sets reach the plug-in as handles, or null where absent. The host is
// told before and after every action, failures included.
OfxStatus Plugin::call(const std::string& action, Effect* effect, Property_Set* in, Property_Set* out)
{
    host_.action_started(effect, action);
    const OfxStatus status =
        plugin_->mainEntry(action.c_str(), effect ? handle_of<OfxImageEffectHandle>(effect) : nullptr,
                           in ? in->handle() : nullptr, out ? out->handle() : nullptr);
    host_.action_ended(effect, action);
    return status;
}

OfxStatus Plugin::load()
{
    const OfxStatus status = call(kOfxActionLoad, nullptr, nullptr, nullptr);
    // Reply-default also counts as loaded, so unload is still sent later.
    loaded_ = status == kOfxStatOK || status == kOfxStatReplyDefault;
    return status;
}

OfxStatus Plugin::unload()
{
    // Unload is sent at most once per successful load, because loaded_ is cleared before the call.
    if (!loaded_) return kOfxStatFailed;
    loaded_ = false;
    return call(kOfxActionUnload, nullptr, nullptr, nullptr);
}

OfxStatus Plugin::describe()
{
    descriptor_ = std::make_unique<Effect>(host_, Effect_Kind::descriptor);
    // A host option decides whether the file path property names the bundle folder or the binary.
    init_effect_descriptor(*descriptor_, host_.options().file_path_is_bundle ? bundle_folder(path_) : path_);
    return call(kOfxActionDescribe, descriptor_.get(), nullptr, nullptr);
}

// Fails before describe(). Otherwise it starts from a copy of the main descriptor's properties
// with the context fixed read-only. The result is kept only when the plug-in answers OK, and it
// replaces any earlier descriptor for that context.
OfxStatus Plugin::describe_in_context(const std::string& context)
{
    if (!descriptor_) return kOfxStatFailed;
    auto e = std::make_unique<Effect>(host_, Effect_Kind::context_descriptor);
    e->context = context;
    e->props.copy_from(descriptor_->props);
    e->props.define_string(kOfxImageEffectPropContext, {context}, 1, true);
    Property_Set in;
    in.define_string(kOfxImageEffectPropContext, {context});
    const OfxStatus status = call(kOfxImageEffectActionDescribeInContext, e.get(), &in, nullptr);
    if (status == kOfxStatOK) contexts_[context] = std::move(e);
    return status;
}

// Each step runs only after the previous one returned OK; the first other status is returned.
OfxStatus Plugin::load_and_describe(const std::string& context)
{
    OfxStatus s = load();
    if (s == kOfxStatOK) s = describe();
    if (s == kOfxStatOK) s = describe_in_context(context);
    return s;
}

Effect* Plugin::context_descriptor(const std::string& context)
{
    auto found = contexts_.find(context);
    return found == contexts_.end() ? nullptr : found->second.get();
}

// A context that was never described with OK is a value error. With describe_twice, the main
// descriptor object is described again. An instance whose create is not OK is discarded, and
// because it was never created its destructor sends no destroy.
std::unique_ptr<Instance> Plugin::create_instance(const std::string& context, OfxStatus& status)
{
    const Effect* descriptor = context_descriptor(context);
    if (!descriptor) {
        status = kOfxStatErrValue;
        return nullptr;
    }
    if (host_.options().describe_twice) {
        // Described once when the plug-in was found, once more when it is used.
        status = call(kOfxActionDescribe, descriptor_.get(), nullptr, nullptr);
        if (status != kOfxStatOK) return nullptr;
    }
    auto instance = std::make_unique<Instance>(*this, *descriptor);
    status = instance->create();
    if (status != kOfxStatOK) return nullptr;
    return instance;
}

} // namespace kv::host
