// The peak memory of a program the tests start (program_run.h) is that program's own: none of the
// test program's memory is counted in it, and what the program does hold is.
#include <gtest/gtest.h>

#include "command_run.h"
#include "program_run.h"

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace {

using kv::test::Program_Run;
using kv::test::run_measured;
using kv::test::run_program;

class Program_Peak : public kv::test::Scratch_Folder_Test {
protected:
    // An RGBA float image of one colour, compressed, so that the file is small and its pixels are not.
    void save_flat(const std::string& name, int width, int height)
    {
        OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
        spec.attribute("compression", "zip");
        kv::test::save(file(name), spec, std::vector<float>(spec.image_pixels() * 4, 0.5f));
    }
    Program_Run render(const std::string& name)
    {
        return run_program({"-i", file(name), "-o", file("out.exr"), "--max-image-memory", "1G"});
    }
};

// While this program holds 128 MiB it has written (which a child of its own would count), a shell that
// does nothing takes a few megabytes, and kv-render on a tiny image takes what it takes without them.
TEST_F(Program_Peak, TheTestProgramsMemoryIsNotCounted)
{
    save_flat("tiny.exr", 13, 9);
    const Program_Run alone = render("tiny.exr");
    ASSERT_EQ(alone.code, 0);
    const std::vector<char> held(128L * 1024 * 1024, 1);
    const Program_Run shell = run_measured("/bin/sh", {"-c", ":"});
    const Program_Run beside = render("tiny.exr");
    EXPECT_EQ(held[held.size() / 2], 1);
    EXPECT_EQ(shell.code, 0);
    EXPECT_LT(shell.peak_kilobytes, 32L * 1024) << "kilobytes";
    EXPECT_EQ(beside.code, 0);
    EXPECT_LT(beside.peak_kilobytes, alone.peak_kilobytes + 16L * 1024) << "kilobytes";
}

// kv-render on a 2048x2048 RGBA float image (64 MiB as read), which --max-image-memory lets it hold:
// its peak is beyond a run on a tiny image by at least that image, as the memory bounds of the
// other tests need to see.
TEST_F(Program_Peak, WhatTheProgramHoldsIsCounted)
{
    save_flat("tiny.exr", 13, 9);
    save_flat("large.exr", 2048, 2048);
    const Program_Run tiny = render("tiny.exr");
    const Program_Run large = render("large.exr");
    ASSERT_EQ(tiny.code, 0);
    ASSERT_EQ(large.code, 0);
    EXPECT_GT(large.peak_kilobytes, tiny.peak_kilobytes + 64L * 1024) << "kilobytes";
}

} // namespace
