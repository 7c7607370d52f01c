/*
 * Writes and reads JPEG files directly through libjpeg. Both paths install the same error manager:
 * errors longjmp back to a setjmp in the calling function, and warnings are only counted.
 * write_jpeg converts normalised values to 8-bit codes up front. It applies the layout's colour
 * space, sampling, restart and progression settings between jpeg_set_defaults and
 * jpeg_start_compress, then writes any Exif block before the first scanline. read_jpeg decodes
 * with libjpeg's defaults, treats any warning as failure and normalises each byte over 255.
 */
#include "jpeg_files.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// libjpeg's header expects these declared first.
#include <jpeglib.h>

namespace kv::test {
namespace {

// libjpeg's errors end in a jump back to the call; warnings are counted.
struct Jpeg_Errors {
    // Must stay the first member, because libjpeg hands the callbacks only this pointer and they
    // cast it back to the whole struct.
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
    int warnings = 0;
};

void error_exit(j_common_ptr info)
{
    // Replaces libjpeg's default, which prints and exits the process. The jump lands in the setjmp
    // of write_jpeg or read_jpeg, which destroys the object.
    std::longjmp(reinterpret_cast<Jpeg_Errors*>(info->err)->back, 1);
}

void emit_message(j_common_ptr info, int level)
{
    // libjpeg passes -1 for warnings and 0 or above for trace messages, so only warnings are
    // counted and nothing is printed.
    if (level < 0) ++reinterpret_cast<Jpeg_Errors*>(info->err)->warnings;
}

jpeg_error_mgr* errors_of(Jpeg_Errors& e)
{
    // jpeg_std_error resets every field to its default, so the two overrides must come after it.
    jpeg_std_error(&e.manager);
    e.manager.error_exit = error_exit;
    e.manager.emit_message = emit_message;
    return &e.manager;
}

struct File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

// An Exif block (APP1) of one image directory that holds the orientation alone, big-endian.
std::vector<JOCTET> exif_orientation(int orientation)
{
    const unsigned char block[] = {'E',  'x',
                                   'i',  'f',
                                   0,    0, // the Exif mark
                                   'M',  'M',
                                   0,    42,
                                   0,    0,
                                   0,    8, // TIFF header
                                   0,    1, // one entry
                                   0x01, 0x12,
                                   0,    3,
                                   0,    0,
                                   0,    1, // Orientation, SHORT, 1
                                   0,    static_cast<unsigned char>(orientation),
                                   0,    0, // its value
                                   0,    0,
                                   0,    0}; // no next directory
    // The orientation is stored as one byte cast from the int, so only its low eight bits reach
    // the file.
    return {std::begin(block), std::end(block)};
}

} // namespace

void write_jpeg(const std::string& path, const Known_Image& image, const Jpeg_Layout& layout)
{
    std::unique_ptr<FILE, File_Closer> file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file) << path;
    const int n = image.count();
    std::vector<JSAMPLE> rows;
    for (double v : image.values)
        rows.push_back(static_cast<JSAMPLE>(code_of(v, 8)));
    jpeg_compress_struct c{};
    Jpeg_Errors errors;
    c.err = errors_of(errors);
    // A libjpeg error raised later returns here a second time with a nonzero value; the compressor
    // is then destroyed and the test fails.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&c);
        FAIL() << "libjpeg could not write " << path;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file.get());
    c.image_width = static_cast<JDIMENSION>(image.width);
    c.image_height = static_cast<JDIMENSION>(image.height);
    c.input_components = n;
    // One channel is grey, three RGB and four CMYK, matching the channel names read_jpeg gives
    // back.
    c.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults chooses the stored colour space from in_color_space (YCbCr for RGB, CMYK
    // for CMYK), so the layout's overrides must follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, layout.quality, TRUE);
    if (n == 3 && layout.as_rgb) jpeg_set_colorspace(&c, JCS_RGB);
    if (n == 4 && layout.as_ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    // libjpeg writes the Adobe marker by default for CMYK and YCCK; this lets a layout leave it
    // out.
    c.write_Adobe_marker = n == 4 && layout.adobe_marker;
    // Only the first component's factors vary and the rest are forced to 1, so luma 2, 2 gives
    // 4:2:0 chroma.
    c.comp_info[0].h_samp_factor = layout.luma_across;
    c.comp_info[0].v_samp_factor = layout.luma_down;
    for (int i = 1; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.restart_in_rows = layout.restart_rows;
    if (layout.progressive) jpeg_simple_progression(&c);
    // Markers may be written only after this call and before the first scanline, which is why the
    // Exif block goes here.
    jpeg_start_compress(&c, TRUE);
    if (layout.orientation > 0) {
        const std::vector<JOCTET> exif = exif_orientation(layout.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    while (c.next_scanline < c.image_height) {
        // Rows are width times channels samples apart: five CMYK pixels make 20 bytes per row.
        JSAMPROW row =
            rows.data() + static_cast<size_t>(c.next_scanline) * static_cast<size_t>(image.width * n);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
}

Known_Image read_jpeg(const std::string& path)
{
    std::unique_ptr<FILE, File_Closer> file(std::fopen(path.c_str(), "rb"));
    // A file that cannot be opened gives an empty image, the same as a decode failure.
    if (!file) return {};
    jpeg_decompress_struct d{};
    Jpeg_Errors errors;
    d.err = errors_of(errors);
    std::vector<JSAMPLE> samples;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, file.get());
    jpeg_read_header(&d, TRUE);
    // The default output colour space sets output_components: 1 for grey, 3 for YCbCr converted to
    // RGB, and 4 for CMYK and for YCCK converted back to CMYK.
    jpeg_start_decompress(&d);
    const int n = d.output_components;
    samples.resize(static_cast<size_t>(d.output_width) * d.output_height * static_cast<size_t>(n));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row =
            samples.data() + static_cast<size_t>(d.output_scanline) * d.output_width * static_cast<size_t>(n);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    // The size is copied out before jpeg_destroy_decompress releases the decompressor.
    const int width = static_cast<int>(d.output_width), height = static_cast<int>(d.output_height);
    jpeg_destroy_decompress(&d);
    // A truncated file decodes with filler data and only a warning, so any warning discards the
    // image rather than return made-up pixels.
    if (errors.warnings > 0) return {};
    Known_Image k(width, height,
                  n == 1   ? std::vector<std::string>{"Y"}
                  : n == 3 ? std::vector<std::string>{"R", "G", "B"}
                           : std::vector<std::string>{"C", "M", "Y", "K"});
    for (size_t i = 0; i < samples.size(); ++i)
        k.values[i] = samples[i] / 255.0;
    return k;
}

} // namespace kv::test
