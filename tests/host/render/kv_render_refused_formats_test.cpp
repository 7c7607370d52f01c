// Files of formats kv-render does not read are refused by their content, whatever their name, before
// any of the image library's readers opens them: each of these the library's reader crashes on (a DDS
// of DXT4 blocks where some are transparent divides by their alpha of 0; a Softimage PIC of pure
// run-length packets), reads wrong (an uncompressed Softimage PIC as all 0; a Z file cut short, its
// missing rows as 0 or garbage; an icon's straight alpha as premultiplied) or reads under another
// format's name (DICOM content named .png). A format kv-render does not write (RLA, whose 8-bit writer
// loses the last value of a row ending in a run) is refused before any input is read. Each refusal:
// exit 2, a message naming the file, what it is, what kv-render reads (or writes) and how oiiotool
// converts it first, nothing read or planned, the target untouched and no temporary file left beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exr_files.h"
#include "known_image.h"
#include "library_writing.h"
#include "refusal_run.h"
#include "refused_files.h"
#include "test_file_bytes.h"

namespace {

namespace fs = std::filesystem;
using kv::test::Dds_Coding;
using kv::test::Pic_Coding;

// A file by the library's writer of `format`; the test fails where it writes none.
void library_file(const std::string& path, const std::string& format, const std::string& compression = {})
{
    ASSERT_TRUE(kv::test::write_with_library(path, format, kv::test::refused_picture(), compression))
        << format;
}

// A Z depth file of the picture's red, gzip-compressed by the library's writer, cut at `percent` of its
// length.
void cut_z_file(const std::string& path, int percent)
{
    library_file(path, "zfile", "zip");
    const std::string whole = kv::test::bytes_of_file(path);
    ASSERT_EQ(whole.substr(0, 2), "\x1f\x8b") << "not gzip-compressed";
    kv::test::write_bytes(path, whole.substr(0, whole.size() * static_cast<size_t>(percent) / 100));
}

struct Refused_Input {
    const char* name;
    const char* file; // named so
    std::function<void(const std::string& path)> make;
    const char* what; // what the message calls it
};

void PrintTo(const Refused_Input& input, std::ostream* out)
{
    *out << input.name;
}

const auto bytes_of = [](std::function<std::string()> make) {
    return [make](const std::string& path) { kv::test::write_bytes(path, make()); };
};

const Refused_Input refused_inputs[] = {
    {"DdsOfDxt4BlocksSomeTransparent", "in.dds",
     bytes_of([] { return kv::test::dds_bytes(kv::test::refused_picture(), Dds_Coding::dxt4); }),
     "a DDS texture"},
    {"SoftimagePicOfPureRunLengthPackets", "in.pic",
     bytes_of([] { return kv::test::softimage_bytes(kv::test::refused_picture(), Pic_Coding::run_length); }),
     "a Softimage PIC image"},
    {"DdsUncompressedBgra", "in.dds",
     bytes_of([] { return kv::test::dds_bytes(kv::test::refused_picture(), Dds_Coding::bgra); }),
     "a DDS texture"},
    {"DdsOfDxt5Blocks", "in.dds",
     bytes_of([] { return kv::test::dds_bytes(kv::test::refused_picture(), Dds_Coding::dxt5); }),
     "a DDS texture"},
    {"IconOf32BitBmpWithStraightAlpha", "in.ico",
     bytes_of([] { return kv::test::icon_bytes(kv::test::refused_picture()); }), "an icon file"},
    {"SoftimagePicUncompressed", "in.pic", bytes_of([] {
         return kv::test::softimage_bytes(kv::test::refused_picture(), Pic_Coding::uncompressed);
     }),
     "a Softimage PIC image"},
    {"GzipCompressedZFileCutAt37Percent", "in.zfile", [](const std::string& p) { cut_z_file(p, 37); },
     "Z depth file"},
    {"GzipCompressedZFileCutAt71Percent", "in.zfile", [](const std::string& p) { cut_z_file(p, 71); },
     "Z depth file"},
    // Under other formats' names.
    {"DicomNamedPng", "in.png", bytes_of([] { return kv::test::dicom_bytes(kv::test::refused_picture()); }),
     "a DICOM image"},
    {"DdsOfDxt4BlocksNamedDpx", "in.dpx",
     bytes_of([] { return kv::test::dds_bytes(kv::test::refused_picture(), Dds_Coding::dxt4); }),
     "a DDS texture"},
    {"SoftimagePicOfRunLengthPacketsNamedTga", "in.tga",
     bytes_of([] { return kv::test::softimage_bytes(kv::test::refused_picture(), Pic_Coding::run_length); }),
     "a Softimage PIC image"},
    {"GifNamedTif", "in.tif", [](const std::string& p) { library_file(p, "gif"); }, "a GIF image"},
    {"WebpNamedExr", "in.exr", [](const std::string& p) { library_file(p, "webp"); }, "a WebP image"},
    {"TextNamedPng", "in.png", bytes_of([] { return std::string("not an image\n"); }),
     "no image of a format kv-render reads"},
};

// A folder of the test's own: its files, and the runner's scratch.
class Refusal_Folder : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() /
               ("kv_render_refused_" + std::to_string(::getpid()) + "_" + test.substr(test.find('/') + 1));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "scratch");
        fs::create_directories(dir_ / "files");
    }
    void TearDown() override
    {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string file(const std::string& name) const { return (dir_ / "files" / name).string(); }

    fs::path dir_;
};

class Kv_Render_Refused_Formats : public Refusal_Folder, public testing::WithParamInterface<Refused_Input> {};
using Kv_Render_Refused_Output = Refusal_Folder;

TEST_P(Kv_Render_Refused_Formats, IsRefusedByItsContentBeforeAnyReaderOpensIt)
{
    const Refused_Input& input = GetParam();
    const std::string in = file(input.file), out = file("out.exr");
    input.make(in);
    if (HasFatalFailure()) return;
    const std::string failures = kv::test::refusal_failures(
        {"-i", in, "-o", out}, out, kv::test::unread_input(in, input.what), (dir_ / "scratch").string());
    EXPECT_TRUE(failures.empty()) << failures;
}

INSTANTIATE_TEST_SUITE_P(Files, Kv_Render_Refused_Formats, testing::ValuesIn(refused_inputs),
                         [](const testing::TestParamInfo<Refused_Input>& info) { return info.param.name; });

// RLA at 8 bits loses the last value of a row that ends in a run of equal values and then one other
// value (a row ending in 200s and then 3 reads back all 200). Refused by the target's name, before the
// input is read.
TEST_F(Kv_Render_Refused_Output, RlaIsRefusedBeforeAnyInputIsRead)
{
    const std::string in = file("in.exr"), out = file("out.rla");
    kv::test::write_exr(in, kv::test::refused_picture(), kv::test::Exr_Sample::half);
    const std::string failures = kv::test::refusal_failures(
        {"-i", in, "-o", out, "-d", "uint8"}, out,
        {kv::test::cannot_write(out), {"'rla'", "it writes OpenEXR (.exr), TIFF (.tif), PNG (.png)"}},
        (dir_ / "scratch").string());
    EXPECT_TRUE(failures.empty()) << failures;
}

} // namespace
