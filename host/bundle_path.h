#pragma once
// Finding a plug-in binary the way OpenFX hosts do: NAME.ofx.bundle/Contents/Linux-x86-64/NAME.ofx,
// searched by bundle name along OFX_PLUGIN_PATH and then /usr/OFX/Plugins.

#include <string>

namespace kv::host {

// The binary inside a bundle folder, e.g. "x/foo.ofx.bundle" ->
// "x/foo.ofx.bundle/Contents/Linux-x86-64/foo.ofx".
std::string bundle_binary(const std::string& bundle);

// The bundle folder a binary lies in, e.g. "x/foo.ofx.bundle/Contents/Linux-x86-64/foo.ofx" ->
// "x/foo.ofx.bundle"; a binary outside a bundle gives its own folder.
std::string bundle_folder(const std::string& binary);

// Resolves what a user names as a plug-in: an existing binary file, a bundle folder, or a bundle name
// ("foo" or "foo.ofx.bundle") found in the search path (":"-separated `search_path`, examined first to
// last, searched recursively, skipping folders whose name begins with "@", then /usr/OFX/Plugins).
// Returns "" with `error` set when nothing fits.
std::string resolve_plugin(const std::string& what, const std::string& search_path, std::string& error);

} // namespace kv::host
