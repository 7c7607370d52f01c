#pragma once
// What an effect may ask about the host it runs in.

#include <functional>
#include <string>

namespace kv {

enum class Plugin_Api { openfx = 1 };

enum class Plugin_Host { fusion = 2, nuke = 3, resolve = 4, other = 5 };

struct Host_Context {
    std::function<Plugin_Api()> plugin_api;
    std::function<Plugin_Host()> plugin_host;
    std::function<std::string()> source_clip_name;
    std::function<std::string()> output_clip_name;
};

} // namespace kv
