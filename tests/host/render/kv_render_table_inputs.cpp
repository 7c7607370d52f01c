/*
 * Builds the table's input rows and writes each as an image file. `table_inputs` builds the rows
 * once: `Row_Maker` turns the holdings of each format kv-render reads into a base row plus one row
 * per further property, then `add_varied_rows` appends rows varied by hand. `write_input` turns
 * each `Part` into an ImageSpec (`spec_of`) and pixel values (`values_of`), then writes them by
 * hand, as a MIP-mapped texture, or through one ImageOutput with a subimage per part.
 * `write_tiff_claiming` writes a one-pixel TIFF and then patches its header in place.
 */
#include "kv_render_table_inputs.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hand_made_files.h"
#include "library_writing.h"
#include "test_file_bytes.h"
#include "test_picture.h"
#include "tiff_entries.h"

namespace kv::test {
namespace {

using OIIO::TypeDesc;

// One Sample per channel format, each carrying the part's bits: a part with one format gives one
// sample, while R,G,B,Z as half,half,half,float gives four.
std::vector<Sample> samples_of(const Part& part)
{
    std::vector<Sample> samples;
    for (const TypeDesc& f : part.formats)
        samples.push_back({f, part.bits});
    return samples;
}

OIIO::ImageSpec spec_of(const Part& part)
{
    const int n = static_cast<int>(part.channels.size());
    // formats[0] becomes the spec's format, so `formats` must not be empty; per-channel formats
    // are set only when more than one is given.
    OIIO::ImageSpec spec(part.width, part.height, n, part.formats[0]);
    if (part.formats.size() > 1) spec.channelformats = part.formats;
    spec.channelnames = part.channels;
    // Both are reset so that only a channel named exactly "A" or "Z" is marked; if a name repeats,
    // the last match wins.
    spec.alpha_channel = -1;
    spec.z_channel = -1;
    for (int c = 0; c < n; ++c) {
        if (part.channels[static_cast<size_t>(c)] == "A") spec.alpha_channel = c;
        if (part.channels[static_cast<size_t>(c)] == "Z") spec.z_channel = c;
    }
    spec.x = part.x;
    spec.y = part.y;
    spec.full_x = spec.full_y = 0;
    // The default display window is centred on the data window: a 36x32 part at x 5, y 3 gets a
    // 46x38 display window from 0,0.
    spec.full_width = part.display_width ? part.display_width : part.width + 2 * part.x;
    spec.full_height = part.display_height ? part.display_height : part.height + 2 * part.y;
    // A tile of 0 leaves the file in scanlines or strips.
    spec.tile_width = spec.tile_height = part.tile;
    // A bits value of 0 leaves the attribute unset, so the format's full width applies.
    if (part.bits) spec.attribute("oiio:BitsPerSample", part.bits);
    if (part.straight) spec.attribute("oiio:UnassociatedAlpha", 1);
    for (const auto& [name, value] : part.attributes)
        spec.attribute(name, value);
    if (!part.views.empty()) {
        std::vector<const char*> names;
        for (const std::string& v : part.views)
            names.push_back(v.c_str());
        // The view names go in as one string array of as many entries as views; the pointers stay
        // valid because `part.views` outlives this call.
        spec.attribute("multiView", TypeDesc(TypeDesc::STRING, static_cast<int>(names.size())), names.data());
    }
    return spec;
}

// The part's values, top-down; in a file of premultiplied alpha, colour is 0 where alpha is (as a
// render's), so that no value depends on how a writer divides by an alpha of 0.
std::vector<double> values_of(const Part& part)
{
    // With no flat colour, the values come from test_picture.h's picture for these channels and
    // samples.
    if (part.flat.empty())
        return picture(part.channels, samples_of(part), part.width, part.height, part.straight);
    std::vector<double> v;
    // `flat` must hold one value per channel; png_flat's 4 values over 36x32 pixels give 4608
    // values.
    for (int p = 0; p < part.width * part.height; ++p)
        v.insert(v.end(), part.flat.begin(), part.flat.end());
    return v;
}

} // namespace

void write_input(const Input& input, const std::string& path)
{
    std::vector<OIIO::ImageSpec> specs;
    for (const Part& p : input.parts)
        specs.push_back(spec_of(p));
    // The hand writers take a single part only, and the assert enforces that.
    if (input.by_hand) {
        ASSERT_EQ(specs.size(), 1u);
        ASSERT_TRUE(hand_writer(input.format)(path, specs[0], values_of(input.parts[0]))) << path;
        return;
    }
    // A MIP-mapped file is written from its first part alone, tiled at that part's tile size.
    if (input.mipmapped) {
        ASSERT_TRUE(write_mipmapped(path, specs[0], values_of(input.parts[0]), input.parts[0].tile))
            << OIIO::geterror();
        return;
    }
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out) << path;
    // All specs are declared up front; each part after the first is then reopened with
    // AppendSubimage before its pixels are written.
    ASSERT_TRUE(out->open(path, static_cast<int>(specs.size()), specs.data())) << out->geterror();
    for (size_t s = 0; s < specs.size(); ++s) {
        if (s > 0) {
            ASSERT_TRUE(out->open(path, specs[s], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
        }
        ASSERT_TRUE(write_part(*out, specs[s], values_of(input.parts[s]))) << out->geterror();
    }
    // Close is checked as well, since a writer may still fail while finishing the file.
    ASSERT_TRUE(out->close()) << out->geterror();
}

void write_tiff_claiming(const std::string& path, std::uint32_t size)
{
    Part one;
    one.channels = {"Y"};
    one.width = one.height = 1;
    one.attributes = {{"compression", "none"}};
    Input claims;
    claims.parts = {one};
    write_input(claims, path);
    std::string bytes = bytes_of_file(path);
    // Counts the header entries rewritten; width and length must both be present, while rows per
    // strip may be missing.
    int patched = 0;
    for (const Tiff_Entry& e : tiff_entries(bytes)) {
        if (e.tag != 256 && e.tag != 257 && e.tag != 278) continue; // width, length, rows per strip
        // Type 3 is a 16-bit SHORT, so only the low 16 bits of `size` fit; other types take 4
        // bytes. In each case the value field begins 8 bytes into the 12-byte entry.
        if (e.type == 3) {
            const auto s = static_cast<std::uint16_t>(size);
            std::memcpy(bytes.data() + e.at + 8, &s, 2);
        } else {
            std::memcpy(bytes.data() + e.at + 8, &size, 4);
        }
        ++patched;
    }
    ASSERT_GE(patched, 2);
    write_bytes(path, bytes);
}

namespace {

// The rows each writer's holdings give: a base file, then each further layout, sample type, inks, views,
// parts and levels its format holds that no earlier writer of the format gave.
class Row_Maker {
public:
    // `rows_` is a reference, so the vector must outlive the maker.
    explicit Row_Maker(std::vector<Input>& rows) : rows_(rows) {}

    void add_writer(const Holdings& h)
    {
        // `h_` and `base_` serve the add_* calls made below; `h` only needs to live through this
        // call.
        h_ = &h;
        base_ = base_part(h);
        // The base row is added with every_column set, so it is never skipped, yet its key is
        // recorded for the rows that follow.
        add(name_of(h.first_sample()) + "_" + name_of(h.first_layout()), {base_}, true, {});
        rows_.back().base = true;
        // The first layout and the first sample are already covered by the base row, so they are
        // skipped here.
        for (const Layout l : h.layouts)
            if (l != h.first_layout()) add_layout(l);
        for (const Sample& s : h.samples)
            if (!(s == h.first_sample())) add_sample(s);
        if (h.inks) add_inks();
        if (h.views) add_views();
        if (h.parts) add_parts();
        if (h.levels) add_levels();
    }

private:
    static Part base_part(const Holdings& h)
    {
        Part p;
        p.channels = channels_of(h.first_layout());
        p.formats = {h.first_sample().format};
        p.bits = h.first_sample().bits;
        p.width = row_width;
        p.height = row_height;
        p.straight = h.straight;
        return p;
    }

    // A row, unless a writer of the same format gave one of that name.
    void add(const std::string& what, std::vector<Part> parts, bool every_column,
             std::function<bool(const Holdings&)> held_by, bool mipmapped = false)
    {
        const std::string key = h_->format + " " + what;
        // Only rows that are not every-column are deduplicated: a later writer of the same format
        // adds only names that no earlier one gave.
        if (!every_column && std::find(made_.begin(), made_.end(), key) != made_.end()) return;
        made_.push_back(key);
        // The file is named "in." plus the writer's extension.
        Input row{h_->extension + "_" + what,
                  "in." + h_->extension,
                  std::move(parts),
                  mipmapped,
                  h_->format,
                  h_->by_hand,
                  every_column,
                  false,
                  std::move(held_by)};
        rows_.push_back(std::move(row));
    }

    void add_layout(Layout l)
    {
        Part p = base_;
        p.channels = channels_of(l);
        // `held_by` captures the layout, so this row is rendered into its own format and into
        // columns whose writer holds that layout.
        add(name_of(h_->first_sample()) + "_" + name_of(l), {p}, false,
            [l](const Holdings& h) { return h.holds(l); });
    }

    void add_sample(const Sample& s)
    {
        Part p = base_;
        p.formats = {s.format};
        p.bits = s.bits;
        add(name_of(s) + "_" + name_of(h_->first_layout()), {p}, false,
            [s](const Holdings& h) { return h.holds(s); });
    }

    // Separated colour: C, M, Y, K, and with a further sample.
    void add_inks()
    {
        for (const bool further : {false, true}) {
            Part p = base_;
            p.channels = {"C", "M", "Y", "K"};
            if (further) p.channels.push_back("mask");
            // Alpha settings do not carry over from the base part: the CMYK rows store no straight
            // alpha, and their attribute list is replaced.
            p.straight = false;
            p.attributes = {{"tiff:ColorSpace", "CMYK"}};
            add(name_of(h_->first_sample()) + (further ? "_cmyk_mask" : "_cmyk"), {p}, false,
                [](const Holdings& h) { return h.inks; });
        }
    }

    // Stereo: both views in one part (multiView), and a view in each of two parts.
    void add_views()
    {
        Part both = base_;
        // One part of six channels, the right view prefixed "right.".
        both.channels = {"R", "G", "B", "right.R", "right.G", "right.B"};
        both.views = {"left", "right"};
        add("stereo", {both}, false, [](const Holdings& h) { return h.views; });
        // The two-part stereo row is made only where the format also holds parts.
        if (!h_->parts) return;
        Part left = base_, right = base_;
        left.channels = right.channels = {"R", "G", "B"};
        left.attributes = {{"name", "left"}, {"view", "left"}};
        right.attributes = {{"name", "right"}, {"view", "right"}};
        add("stereo_parts", {left, right}, false, [](const Holdings& h) { return h.views; });
    }

    // Two parts or pages, the second narrower (in the first's display window).
    void add_parts()
    {
        Part first = base_, second = base_;
        first.attributes = {{"name", "first"}};
        second.attributes = {{"name", "second"}};
        // The base width 36 gives a second part 18 wide inside a 36-wide display window.
        second.width = base_.width / 2;
        second.display_width = base_.width;
        add("two_parts", {first, second}, false, [](const Holdings& h) { return h.parts; });
    }

    void add_levels()
    {
        Part tiled = base_;
        // 40 pixels in tiles of 16 gives two full tiles and a partial one of 8, across and down.
        tiled.width = tiled.height = tiled_size;
        tiled.tile = 16;
        add(
            "mipmapped", {tiled}, false, [](const Holdings& h) { return h.levels; }, true);
    }

    std::vector<Input>& rows_;
    const Holdings* h_ = nullptr;
    Part base_;
    std::vector<std::string> made_;
};

// Properties varied over a base file by hand: what formats hold beyond layouts and sample types.
void add_varied_rows(std::vector<Input>& rows)
{
    const TypeDesc u16 = TypeDesc::UINT16, half = TypeDesc::HALF, f32 = TypeDesc::FLOAT,
                   u32 = TypeDesc::UINT32;
    // The format name comes from the library's writer for the file name, or else falls back to the
    // text after the first dot ("in.exr" gives "exr"). The remaining Input fields keep their
    // defaults, so every_column is true.
    const auto add = [&](std::string name, std::string file, std::vector<Part> parts) {
        const std::string extension = file.substr(file.find('.') + 1);
        const auto out = OIIO::ImageOutput::create(file);
        rows.push_back({std::move(name), std::move(file), std::move(parts), false,
                        out ? std::string(out->format_name()) : extension});
    };
    // Takes its Part by value, so each call gives a copy with one extra attribute and leaves the
    // original unchanged.
    const auto with = [](Part p, std::pair<std::string, std::string> attribute) {
        p.attributes.push_back(std::move(attribute));
        return p;
    };

    // OpenEXR: every compression; tiled; a data window within the display window; R,G,B,Z; mixed
    // channel formats; two parts both ways.
    Part exr;
    exr.formats = {half};
    // Nine rows, one per compression name, each otherwise identical.
    for (const char* compression : {"none", "rle", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"})
        add(std::string("exr_") + compression, "in.exr", {with(exr, {"compression", compression})});
    Part exr_tiled = exr;
    exr_tiled.width = exr_tiled.height = tiled_size;
    exr_tiled.tile = 16;
    add("exr_tiled", "in.exr", {exr_tiled});
    Part exr_window = exr;
    exr_window.x = 5;
    exr_window.y = 3;
    add("exr_data_window", "in.exr", {exr_window});
    Part exr_rgbz = exr;
    exr_rgbz.channels = {"R", "G", "B", "Z"};
    // One format per channel, so spec_of sets per-channel formats.
    exr_rgbz.formats = {half, half, half, f32};
    add("exr_rgbz", "in.exr", {exr_rgbz});
    Part exr_mixed = exr;
    exr_mixed.channels = {"R", "G", "B", "A", "Z", "id"};
    exr_mixed.formats = {half, half, half, half, f32, u32};
    add("exr_rgba_z_id", "in.exr", {exr_mixed});
    Part beauty = with(exr, {"name", "beauty"}), depth = exr;
    depth.channels = {"Z"};
    depth.formats = {f32};
    depth.attributes = {{"name", "depth"}};
    add("exr_beauty_depth", "in.exr", {beauty, depth});
    // The same two parts are written in both orders.
    add("exr_depth_beauty", "in.exr", {depth, beauty});

    // TIFF: tiles; straight alpha, with and without a colour space, and beside two further samples
    // (ExtraSamples 2, 0, 0); a colour space; uncompressed.
    Part tif;
    // The default Part: R,G,B,A in uint8 at 36x32.
    add("tif_uint8_rgba_srgb", "in.tif", {with(tif, {"oiio:ColorSpace", "sRGB"})});
    Part tif_tiled = tif;
    tif_tiled.width = tif_tiled.height = tiled_size;
    tif_tiled.tile = 16;
    add("tif_uint8_tiled", "in.tif", {tif_tiled});
    Part tif_straight = tif;
    tif_straight.straight = true;
    add("tif_uint8_straight", "in.tif", {tif_straight});
    add("tif_uint8_straight_srgb", "in.tif", {with(tif_straight, {"oiio:ColorSpace", "sRGB"})});
    Part tif_straight_more = tif_straight;
    tif_straight_more.channels = {"R", "G", "B", "A", "mask", "matte"};
    add("tif_uint8_straight_two_more", "in.tif", {tif_straight_more});
    add("tif_uint8_uncompressed", "in.tif", {with(tif, {"compression", "none"})});

    // PNG: linear, as a file says with its gamma; flat colour (0.6, 0.4, 0.2) at alpha 128 (straight).
    Part png;
    png.straight = true;
    add("png_uint8_rgba_linear", "in.png", {with(png, {"oiio:ColorSpace", "linear"})});
    Part png_grey_alpha = png;
    png_grey_alpha.channels = {"Y", "A"};
    png_grey_alpha.formats = {u16};
    add("png_uint16_grey_alpha_linear", "in.png", {with(png_grey_alpha, {"oiio:ColorSpace", "linear"})});
    Part png_flat = png;
    // These are exact 8-bit codes: 153, 102, 51 and alpha 128.
    png_flat.flat = {153 / 255.0, 102 / 255.0, 51 / 255.0, 128 / 255.0};
    add("png_uint8_rgba_flat", "in.png", {png_flat});

    // DPX said to be linear.
    Part dpx;
    dpx.channels = {"R", "G", "B"};
    dpx.formats = {u16};
    // 10 bits per sample stored in uint16, written out as oiio:BitsPerSample.
    dpx.bits = 10;
    add("dpx_uint16_10bit_rgb_linear", "in.dpx", {with(dpx, {"oiio:ColorSpace", "linear"})});
}

} // namespace

const std::vector<Input>& table_inputs()
{
    // Built on the first call and kept for later calls; only formats found in kv_render_reads get
    // writer rows, and the varied rows always follow.
    static const std::vector<Input> rows = [] {
        std::vector<Input> all;
        const std::vector<std::string>& reads = kv_render_reads();
        Row_Maker maker(all);
        for (const Holdings& h : format_holdings())
            if (listed(reads, h.format)) maker.add_writer(h);
        add_varied_rows(all);
        return all;
    }();
    return rows;
}

} // namespace kv::test
