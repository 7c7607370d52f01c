/*
 * Tests the platform helpers: where the home and data folders come from, how the data folder is
 * created, and how a CPU count is limited. Env_Scope sets or unsets HOME and HOMEPATH for one
 * block and restores their earlier state when the block ends. Each case therefore runs against a
 * known environment and leaves the process's environment as it found it.
 */
#include "base/system_dependencies.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kv {
namespace {

// Sets or unsets an environment variable for the scope of a test.
class Env_Scope {
public:
    // The old value is saved before anything changes, so the destructor can put it back. A null
    // value unsets the variable instead of setting it empty; the fallback cases need both states.
    Env_Scope(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Env_Scope()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// A set HOME wins even when empty, giving "/". HOMEPATH is used only when HOME is unset, and the
// password entry's folder only when both are unset. Each result ends in one slash.
TEST(System_Dependencies, HomeFolderFallsBackInOrder)
{
    {
        const Env_Scope home("HOME", "/Users/a"), path("HOMEPATH", "/h");
        EXPECT_EQ(home_folder(), "/Users/a/");
    }
    {
        const Env_Scope home("HOME", ""), path("HOMEPATH", "/h");
        EXPECT_EQ(home_folder(), "/");
    }
    {
        const Env_Scope home("HOME", nullptr), path("HOMEPATH", "/h");
        EXPECT_EQ(home_folder(), "/h/");
    }
    {
        const Env_Scope home("HOME", nullptr), path("HOMEPATH", nullptr);
        const passwd* entry = ::getpwuid(::getuid());
        EXPECT_EQ(home_folder(), std::string(entry ? entry->pw_dir : "") + "/");
    }
}

TEST(System_Dependencies, DataFolderIsCreatedForTheOwnerOnly)
{
    namespace fs = std::filesystem;
    // Naming the folder by process id keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kv_home_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Env_Scope home("HOME", dir.c_str());

    EXPECT_EQ(data_folder(false), dir.string() + "/korvane/");
    EXPECT_FALSE(fs::exists(dir / "korvane"));
    // With true the folder is created with mode 0700; with false only the path is built, as the
    // check before shows.
    EXPECT_EQ(data_folder(true), dir.string() + "/korvane/");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "korvane").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(data_folder(true), dir.string() + "/korvane/"); // existing folder: no change, no failure
    fs::remove_all(dir);
}

// A non-positive request takes the limit, a larger one is cut to it, and the result is at least 1.
// For example, (16, 10) gives 10, (-1, 10) gives 10 and (0, 0) gives 1.
TEST(System_Dependencies, CpuCount)
{
    EXPECT_EQ(cpu_count(0, 0), 1);
    EXPECT_EQ(cpu_count(-1, 0), 1);
    EXPECT_EQ(cpu_count(4, 10), 4);
    EXPECT_EQ(cpu_count(16, 10), 10);
    EXPECT_EQ(cpu_count(-1, 10), 10);
    EXPECT_GE(cpu_count(-1), 1);
    EXPECT_EQ(cpu_count(1), 1);
    EXPECT_EQ(memory_alignment(), 128);
    EXPECT_EQ(platform_name(), "OSX");
}

} // namespace
} // namespace kv
