/*
 * Tests how a plug-in name or path is resolved to the binary inside its .ofx.bundle folder, and
 * how a binary's path is turned back into that folder. The first test builds bundles under a
 * temporary folder and searches a colon-separated list of folders in order, looking in their
 * subfolders too. Folders whose names start with @ are skipped, and folders that do not exist are
 * passed over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bundle_path.h"

namespace kv::host {
namespace {
namespace fs = std::filesystem;

TEST(Bundle_Path, FindsBundlesAlongTheSearchPathSkippingAtFolders)
{
    const fs::path root = fs::temp_directory_path() / ("kv_bundle_path_" + std::to_string(::getpid()));
    // Lays out a bundle as Contents/Linux-x86-64/<name>.ofx with placeholder bytes; only the path
    // matters.
    auto make = [&](const fs::path& bundle, const std::string& name) {
        fs::create_directories(bundle / "Contents" / "Linux-x86-64");
        std::ofstream(bundle / "Contents" / "Linux-x86-64" / (name + ".ofx")) << "binary";
    };
    make(root / "first" / "deep" / "foo.ofx.bundle", "foo");
    make(root / "first" / "@hidden" / "bar.ofx.bundle", "bar");
    make(root / "second" / "bar.ofx.bundle", "bar");
    // The missing folder is listed first to show it is passed over. The bar bundle is found in
    // second because its copy in first sits under @hidden.
    const std::string search =
        (root / "missing").string() + ":" + (root / "first").string() + ":" + (root / "second").string();
    std::string error;
    EXPECT_EQ(resolve_plugin("foo", search, error),
              (root / "first/deep/foo.ofx.bundle/Contents/Linux-x86-64/foo.ofx").string());
    // A name already ending in .ofx.bundle is used as it is; a bare name gets that suffix added,
    // as the error for baz shows.
    EXPECT_EQ(resolve_plugin("bar.ofx.bundle", search, error),
              (root / "second/bar.ofx.bundle/Contents/Linux-x86-64/bar.ofx").string());
    // A path to a bundle resolves directly with an empty search list. A plain folder gives an
    // empty result and an error.
    EXPECT_EQ(resolve_plugin((root / "second" / "bar.ofx.bundle").string(), "", error),
              (root / "second/bar.ofx.bundle/Contents/Linux-x86-64/bar.ofx").string());
    EXPECT_EQ(resolve_plugin("baz", search, error), "");
    EXPECT_NE(error.find("no plug-in bundle 'baz.ofx.bundle'"), std::string::npos);
    EXPECT_EQ(resolve_plugin((root / "first").string(), "", error), "");
    EXPECT_NE(error.find("is a folder but no plug-in bundle"), std::string::npos);
    fs::remove_all(root);
}

TEST(Bundle_Path, BundleFolderOfABinary)
{
    EXPECT_EQ(bundle_folder("/a/foo.ofx.bundle/Contents/Linux-x86-64/foo.ofx"), "/a/foo.ofx.bundle");
    EXPECT_EQ(bundle_folder("x/foo.ofx.bundle/Contents/MacOS/foo.ofx"), "x/foo.ofx.bundle");
    // Outside a bundle: the binary's own folder.
    EXPECT_EQ(bundle_folder("/a/b/foo.ofx"), "/a/b");
    EXPECT_EQ(bundle_folder("/a/Contents/Linux-x86-64/foo.ofx"), "/a/Contents/Linux-x86-64");
}

} // namespace
} // namespace kv::host
