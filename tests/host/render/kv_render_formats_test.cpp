// Every format the image library here reads or writes (its own lists, as `oiiotool --list-formats`
// prints them) is either checked by the conversion table (kv_render_table_test.cpp: rows of the formats
// kv-render reads, a column of each writer of those it writes, as format_holdings.h names them) or
// refused by kv-render before any input is read: a file of the format's content, under its own name and
// under another format's, with a message that names what it is, what kv-render reads and how oiiotool
// converts it first; a target of the format with a message naming it and what kv-render writes. A
// library that offers a new format fails here until the table holds it or kv-render refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_run.h"
#include "exr_files.h"
#include "format_holdings.h"
#include "known_image.h"
#include "kv_render_table_inputs.h"
#include "library_writing.h"
#include "refusal_run.h"
#include "refused_files.h"
#include "test_file_bytes.h"

namespace {

using kv::test::Command_Result;
using kv::test::listed;

// What kv-render's message calls a file of each format it does not read.
const std::map<std::string, std::string> called = {
    {"dds", "a DDS texture"},
    {"dicom", "a DICOM image"},
    {"ffmpeg", "a movie"},
    {"fits", "a FITS image"},
    {"gif", "a GIF image"},
    {"heif", "a HEIF or AVIF image"},
    {"ico", "an icon file"},
    {"iff", "an IFF image"},
    {"jpeg2000", "a JPEG 2000 image"},
    {"openvdb", "an OpenVDB volume"},
    {"raw", "a camera's raw file"},
    {"rla", "an RLA image"},
    {"softimage", "a Softimage PIC image"},
    {"webp", "a WebP image"},
    {"zfile", "a Z depth file"},
    // A format of no content: the library's reader makes an image of a file's name alone.
    {"null", "no image of a format kv-render reads"},
};

// Files of the formats the library reads but does not write, made by hand (refused_files.h).
const std::map<std::string, std::function<std::string()>> made_by_hand = {
    {"dds", [] { return kv::test::dds_bytes(kv::test::refused_picture(), kv::test::Dds_Coding::bgra); }},
    {"dicom", [] { return kv::test::dicom_bytes(kv::test::refused_picture()); }},
    {"ffmpeg", [] { return kv::test::movie_bytes(); }},
    {"heif", [] { return kv::test::heif_bytes(); }},
    {"ico", [] { return kv::test::icon_bytes(kv::test::refused_picture()); }},
    {"openvdb", [] { return kv::test::openvdb_bytes(); }},
    {"raw",
     [] {
         return kv::test::camera_raw_bytes(kv::test::refused_picture().width,
                                           kv::test::refused_picture().height);
     }},
    {"softimage",
     [] {
         return kv::test::softimage_bytes(kv::test::refused_picture(), kv::test::Pic_Coding::uncompressed);
     }},
    {"null", [] { return std::string(); }},
};

class Kv_Render_Formats : public kv::test::Scratch_Folder_Test {
protected:
    void SetUp() override
    {
        Scratch_Folder_Test::SetUp();
        std::filesystem::create_directories(file("scratch"));
    }

    // A file of `format`'s content at `path`: made by hand, or by the library's writer; false where
    // this test knows no way to make one.
    bool make_file(const std::string& format, const std::string& path)
    {
        if (const auto hand = made_by_hand.find(format); hand != made_by_hand.end()) {
            kv::test::write_bytes(path, hand->second());
            return true;
        }
        return kv::test::write_with_library(path, format, kv::test::refused_picture());
    }

    // How a run on an input of `format` at `input` differs from its refusal.
    std::string input_refusal_failures(const std::string& format, const std::string& input)
    {
        const auto name = called.find(format);
        const std::string what = name == called.end() ? format : name->second;
        return kv::test::refusal_failures({"-i", input, "-o", file("out.exr")}, file("out.exr"),
                                          kv::test::unread_input(input, "it is " + what), file("scratch"));
    }
};

// The library's lists are not empty, and what the probe found of OpenEXR, TIFF and PNG holds what their
// files are known to hold; every format kv-render reads has rows, every one it writes a column.
TEST(Kv_Render_Formats_Table, HoldsEveryFormatKvRenderReadsAndWrites)
{
    const std::vector<std::string> reads = kv::test::library_formats("input_format_list"),
                                   writes = kv::test::library_formats("output_format_list");
    ASSERT_FALSE(reads.empty());
    ASSERT_FALSE(writes.empty());
    using kv::test::Layout;
    using kv::test::Sample;
    using OIIO::TypeDesc;
    const struct {
        const char* format;
        std::vector<Sample> samples;
    } known[] = {
        {"openexr", {{TypeDesc::HALF}, {TypeDesc::FLOAT}}},
        {"tiff", {{TypeDesc::UINT8}, {TypeDesc::UINT16}, {TypeDesc::FLOAT}}},
        {"png", {{TypeDesc::UINT8}, {TypeDesc::UINT16}}},
    };
    const std::vector<kv::test::Holdings>& holdings = kv::test::format_holdings();
    for (const auto& k : known) {
        const auto h = std::find_if(holdings.begin(), holdings.end(),
                                    [&](const kv::test::Holdings& h) { return h.format == k.format; });
        ASSERT_NE(h, holdings.end()) << k.format << " was not probed";
        for (const Layout l : {Layout::grey, Layout::grey_alpha, Layout::rgb, Layout::rgba})
            EXPECT_TRUE(h->holds(l)) << k.format << " " << kv::test::name_of(l);
        for (const Sample& s : k.samples)
            EXPECT_TRUE(h->holds(s)) << k.format << " " << kv::test::name_of(s);
    }
    for (const std::string& format : kv::test::kv_render_reads()) {
        EXPECT_TRUE(listed(reads, format)) << format << ": the library reads no such format";
        const std::vector<kv::test::Input>& rows = kv::test::table_inputs();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.format == format; }))
            << format << ": no row of the conversion table";
    }
    for (const std::string& format : kv::test::kv_render_writes()) {
        EXPECT_TRUE(listed(writes, format)) << format << ": the library writes no such format";
        EXPECT_TRUE(std::any_of(holdings.begin(), holdings.end(),
                                [&](const auto& h) { return h.format == format && !h.by_hand; }))
            << format << ": no column of the conversion table";
    }
    // Every column's writer makes files of the rows' size.
    for (const kv::test::Holdings& h : holdings)
        EXPECT_TRUE(h.width <= kv::test::row_width && h.height <= kv::test::row_height)
            << h.extension << " files are made at " << h.width << "x" << h.height << " at the least";
}

// A file of each format the library reads and kv-render does not, under its own name and under the
// name of a format kv-render reads, each in turn.
TEST_F(Kv_Render_Formats, EveryFormatTheLibraryReadsIsARowOrRefusedByItsContent)
{
    const std::vector<std::string>& rows = kv::test::kv_render_reads();
    size_t other = 0;
    std::string failures;
    const std::vector<std::string> formats = kv::test::library_formats("input_format_list");
    ASSERT_FALSE(formats.empty());
    for (const std::string& format : formats) {
        if (listed(rows, format)) continue;
        const std::vector<std::string> extensions = kv::test::library_extensions(format);
        ASSERT_FALSE(extensions.empty()) << format;
        const std::string own = file("in." + extensions[0]);
        if (!make_file(format, own)) {
            failures += format + ": no row of the conversion table, and this test makes no file of it\n";
            continue;
        }
        const std::string misnamed =
            file("in_" + format + "." + kv::test::library_extensions(rows[other++ % rows.size()])[0]);
        std::filesystem::copy_file(own, misnamed);
        for (const std::string& input : {own, misnamed})
            if (const std::string f = input_refusal_failures(format, input); !f.empty())
                failures += "the image library reads '" + format + "' (" + input +
                            "): no row of the conversion table, and kv-render does not refuse it:\n" + f;
        std::filesystem::remove(own);
        std::filesystem::remove(misnamed);
    }
    EXPECT_TRUE(failures.empty()) << failures;
}

TEST_F(Kv_Render_Formats, EveryFormatTheLibraryWritesIsAColumnOrRefused)
{
    const std::string input = file("in.exr");
    kv::test::write_exr(input, kv::test::refused_picture(), kv::test::Exr_Sample::half);
    std::string failures;
    const std::vector<std::string> formats = kv::test::library_formats("output_format_list");
    ASSERT_FALSE(formats.empty());
    for (const std::string& format : formats) {
        if (listed(kv::test::kv_render_writes(), format)) continue;
        const std::vector<std::string> extensions = kv::test::library_extensions(format);
        ASSERT_FALSE(extensions.empty()) << format;
        const std::string target = file("out." + extensions[0]);
        if (const std::string f = kv::test::refusal_failures(
                {"-i", input, "-o", target}, target,
                {kv::test::cannot_write(target), {"'" + format + "'", "it writes OpenEXR (.exr)"}},
                file("scratch"));
            !f.empty())
            failures += "the image library writes '" + format + "' (." + extensions[0] +
                        "): no column of the conversion table, and kv-render does not refuse it:\n" + f;
        std::filesystem::remove(target);
    }
    EXPECT_TRUE(failures.empty()) << failures;
}

// A movie given as the Depth clip is refused before the Source is read.
TEST_F(Kv_Render_Formats, AMovieAsTheDepthClipIsRefusedBeforeAnyInputIsRead)
{
    const std::string source = file("source.exr"), movie = file("depth.mov");
    kv::test::write_exr(source, kv::test::refused_picture(), kv::test::Exr_Sample::half);
    kv::test::write_bytes(movie, kv::test::movie_bytes());
    const Command_Result r =
        kv::test::run(KV_ZONARIS_PLUGIN, {"-i", source, "--clip", "Depth=" + movie, "-o", file("out.exr")});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(kv::test::cannot_read(movie) + "it is a movie")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file("out.exr")));
}

} // namespace
