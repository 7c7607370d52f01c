/*
 * Tests Log's file handling and its in-memory history. Log keeps every message in memory, up to
 * the last 2000. It appends a message to the file named by set_path plus ".log" only when that
 * file already exists, and not for level 0. Before a path is set it does not look for a file at
 * all. write_crash_dump writes the history to a time-stamped ".crash" file and empties it; later
 * writes go on into that same dump file. Each test works in a fresh directory under the system
 * temporary path that is removed afterwards.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Log_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart; remove_all clears
        // anything left by an earlier run that had the same id.
        dir_ = fs::temp_directory_path() / ("kv_log_test_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(Log_Test, NothingProbedBeforePathIsSet)
{
    // With an empty path the file would be ".log" in the working directory.
    const fs::path old = fs::current_path();
    // Moves the working directory into dir_, so an empty path would resolve to the ".log" just
    // created there; the old directory is restored at the end.
    fs::current_path(dir_);
    std::ofstream(".log").close();
    {
        Log log;
        log.write("hello\n", 1);
        EXPECT_FALSE(log.file_open());
        EXPECT_FALSE(log.is_active());
        EXPECT_EQ(log.lines().back(), "hello\n");
    }
    // The file is still empty even though it exists, so nothing was written without a path.
    EXPECT_EQ(fs::file_size(dir_ / ".log"), 0u);
    fs::current_path(old);
}

TEST_F(Log_Test, WritesOnlyToAFileTheUserCreated)
{
    Log log;
    const fs::path base = dir_ / "plugin_ofx";
    log.set_path(base.string());
    // Written while the file does not exist yet: kept in memory only.
    log.write("before\n", 1);
    EXPECT_FALSE(fs::exists(dir_ / "plugin_ofx.log")) << "the log must never create its file";
    EXPECT_FALSE(log.is_active());

    // The file now exists, so the next write finds it and appends after the user's line.
    std::ofstream(dir_ / "plugin_ofx.log") << "user\n";
    log.write("level one\n", 1);
    EXPECT_TRUE(log.file_open());
    EXPECT_TRUE(log.is_active());
    std::ostringstream stream;
    stream << "set-up " << 0 << "\n";
    // The file receives the level 1 and level 3 messages but not this level 0 one, which is kept
    // only in memory.
    log.write(stream, 0);
    log.write("level three\n", 3);
    EXPECT_EQ(read_file(dir_ / "plugin_ofx.log"), "user\nlevel one\nlevel three\n");
    // Every level is kept in memory.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "before\n");
    EXPECT_EQ(lines[2], "set-up 0\n");
}

TEST_F(Log_Test, KeepsTheLast2000Messages)
{
    Log log;
    // 2001 messages for a limit of 2000, so only the first one, "0", is dropped.
    for (int i = 0; i < 2001; ++i)
        log.write(std::to_string(i) + "\n", 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_EQ(lines.front(), "1\n");
    EXPECT_EQ(lines.back(), "2000\n");
}

TEST_F(Log_Test, CrashFileNameAndDump)
{
    Log log;
    log.set_path((dir_ / "p").string());
    std::tm t{};
    t.tm_year = 2031 - 1900;
    // tm_mon counts from zero, so the file name shows it plus one; no field is zero-padded.
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(log.crash_file_name(t), (dir_ / "p").string() + "(2031_2_3-9_5_7).crash");

    log.write("a\n", 0);
    log.write("b\n", 0);
    log.write_crash_dump();
    // The dump empties the in-memory history.
    EXPECT_TRUE(log.lines().empty());
    log.write("c\n", 0);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        if (entry.path().extension() == ".crash") {
            // The later "c" follows "a" and "b" in the same crash file, with no second file
            // created.
            EXPECT_EQ(read_file(entry.path()), "a\nb\nc\n");
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
}

} // namespace
} // namespace kv
