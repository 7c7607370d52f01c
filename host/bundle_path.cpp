/*
 * Maps what a user names as a plug-in to the path of its binary. resolve_plugin tries, in turn, an
 * existing regular file, then a folder taken as a bundle, then any other existing entry, which it
 * rejects, and finally a bare name searched as a bundle by find_bundle along each search root.
 * bundle_binary and bundle_folder translate between a bundle folder and its
 * Contents/Linux-x86-64/NAME.ofx binary. Failure is an empty string with the reason written to the
 * error argument, and filesystem calls report through error codes.
 */
#include "bundle_path.h"

#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

namespace kv::host {
namespace fs = std::filesystem;

namespace {

const std::string suffix = ".ofx.bundle";

bool ends_with(const std::string& s, const std::string& end)
{
    // Checking the sizes first keeps the compare offset from wrapping below zero; an empty end
    // matches every string.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string find_bundle(const fs::path& root, const std::string& bundle_name)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // An iteration error ends the walk quietly and the root counts as having no match; otherwise
    // the first matching bundle in iteration order wins.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '@') {
            it.disable_recursion_pending();
            continue;
        }
        if (name == bundle_name && it->is_directory(ec)) {
            const std::string binary = bundle_binary(it->path().string());
            if (fs::is_regular_file(binary, ec)) return binary;
        }
        if (ends_with(name, suffix)) it.disable_recursion_pending(); // bundles do not nest
    }
    return {};
}

} // namespace

std::string bundle_folder(const std::string& binary)
{
    const fs::path folder = fs::path(binary).parent_path();
    // Only the folder above the binary's folder must be named Contents; the architecture folder's
    // name is not checked.
    const fs::path bundle = folder.parent_path().parent_path();
    if (folder.parent_path().filename() == "Contents" && ends_with(bundle.filename().string(), suffix))
        return bundle.string();
    return folder.string();
}

std::string bundle_binary(const std::string& bundle)
{
    fs::path path(bundle);
    // A trailing slash leaves an empty filename, so step up once: "x/foo.ofx.bundle/" still yields
    // foo.ofx.
    if (path.filename().empty()) path = path.parent_path();
    std::string name = path.filename().string();
    if (ends_with(name, suffix)) name.resize(name.size() - suffix.size());
    return (path / "Contents" / "Linux-x86-64" / (name + ".ofx")).string();
}

std::string resolve_plugin(const std::string& what, const std::string& search_path, std::string& error)
{
    std::error_code ec;
    if (what.empty()) {
        error = "no plug-in named";
        return {};
    }
    if (fs::is_regular_file(what, ec)) return what;
    if (fs::is_directory(what, ec)) {
        const std::string binary = bundle_binary(what);
        if (fs::is_regular_file(binary, ec)) return binary;
        error = "'" + what + "' is a folder but no plug-in bundle (no " + binary +
                "): give a NAME.ofx.bundle folder or a plug-in binary";
        return {};
    }
    if (fs::exists(what, ec)) {
        const bool device = fs::is_character_file(what, ec) || fs::is_block_file(what, ec);
        error = "'" + what + "' is " + (device ? "a device" : "no regular file") +
                ", not a plug-in binary or bundle";
        return {};
    }
    if (what.find('/') == std::string::npos) {
        const std::string bundle_name = ends_with(what, suffix) ? what : what + suffix;
        std::vector<std::string> roots;
        std::stringstream ss(search_path);
        for (std::string dir; std::getline(ss, dir, ':');)
            if (!dir.empty()) roots.push_back(dir);
        // Appended last, so every root from the search path is searched before it.
        roots.push_back("/usr/OFX/Plugins");
        for (const std::string& root : roots) {
            const std::string found = find_bundle(root, bundle_name);
            if (!found.empty()) return found;
        }
        error = "no plug-in bundle '" + bundle_name + "' in OFX_PLUGIN_PATH or /usr/OFX/Plugins";
        return {};
    }
    error = "no such plug-in file or bundle folder: '" + what + "'";
    return {};
}

} // namespace kv::host
