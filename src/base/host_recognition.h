#pragma once
// Recognises the two hosts that need special handling, from the host name the OpenFX binding reports.

#include <functional>
#include <optional>
#include <string>

namespace kv {

// Returns the host's name ("OfxPropName" of the host description), or nothing when there is no host
// description. The OpenFX binding installs one at load; until then there is no host.
using Host_Name_Source = std::function<std::optional<std::string>()>;

// Installs the source of the host name (an empty function: no host description).
void set_host_name_source(Host_Name_Source source);

// True for exactly "com.eyeonline.Fusion" or "com.blackmagicdesign.Fusion". Not cached.
bool host_is_fusion();
// True when the host name begins with "DaVinciResolve".
bool host_is_resolve();

} // namespace kv
