// Filling the output file's rows a band at a time and handing them to the writer; see band_writer.h.
#include "band_writer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "format_traits.h"
#include "image_file_detail.h"
#include "output_detail.h"

namespace kv::render {

using host::Image_Buffer;
using host::Pixel_Depth;

void Range_Count::add(float v, float shown, OIIO::TypeDesc type)
{
    double top = 65519, bottom = -65519;
    if (is_integer(type)) {
        const bool sign = is_signed_integer(type);
        const double most = std::ldexp(1.0, stored_bits(type) - (sign ? 1 : 0)) - 1;
        least = sign ? -(most + 1) / most : 0;
        top = 1 + 0.5 / most;
        bottom = least - 0.5 / most;
    } else if (type != OIIO::TypeDesc::HALF) {
        return;
    }
    if (v >= top) {
        highest = ++above == 1 ? shown : std::max(highest, shown);
    } else if (v <= bottom) {
        lowest = ++below == 1 ? shown : std::min(lowest, shown);
    }
}

bool Kept_Rows::open(const Output_Plan& plan, bool premultiplied, int band_rows, long long reading_bytes,
                     std::string& error)
{
    Image_File_Info info;
    in_ = open_input(plan.source, info, error);
    if (!in_) return false;
    channels_.clear();
    first_ = count_ = 0;
    for (const Output_Channel& k : plan.kept)
        channels_.push_back(k.kept);
    kept_ = channels_.size();
    if (premultiplied && info.premultiplied_on_reading) channels_.push_back(info.channel_of[3]);
    band_ = std::max(band_rows, 1);
    reading_bytes_ = reading_bytes;
    try {
        rows_.resize(static_cast<size_t>(in_->spec().width) * channels_.size() * static_cast<size_t>(band_));
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a band of the Source's other channels";
        return false;
    }
    return true;
}

const float* Kept_Rows::row(int y, std::string& error)
{
    const OIIO::ImageSpec& spec = in_->spec();
    if (y < spec.y || y >= spec.y + spec.height) return nullptr;
    if (y < first_ || y >= first_ + count_) {
        first_ = spec.y + (y - spec.y) / band_ * band_;
        count_ = std::min(band_, spec.y + spec.height - first_);
        std::string why;
        if (!read_rows(*in_, first_, first_ + count_, Pixel_Depth::f32, channels_,
                       reinterpret_cast<unsigned char*>(rows_.data()), why)) {
            error = "cannot read the Source's other channels: " + why;
            count_ = 0;
            return nullptr;
        }
        if (channels_.size() > kept_)
            premultiply_by_last(rows_.data(), static_cast<size_t>(count_) * static_cast<size_t>(spec.width),
                                channels_.size());
    }
    return rows_.data() + static_cast<size_t>(y - first_) * static_cast<size_t>(spec.width) * kept_;
}

void Kept_Rows::close()
{
    std::vector<float>().swap(rows_);
    if (in_) close_input(in_, reading_bytes_);
}

Band_Writer::Band_Writer(const Output_Plan& plan, const Image_Buffer& image, const Placement& place,
                         const Found_Layout& layout)
    : plan_(plan),
      image_(image),
      place_(place),
      layout_(layout),
      width_(place.written.width),
      height_(place.written.height),
      channels_(static_cast<int>(layout.channels.size())),
      straight_(layout.alpha && plan.straight),
      alpha_type_(plan.alpha_channel.type.c_str()),
      no_negatives_(format_traits(plan.format_name).shared_exponent)
{
    for (const Output_Channel& c : layout.channels)
        types_.emplace_back(c.type.c_str());
}

bool Band_Writer::reserve(int rows)
{
    band_ = rows;
    try {
        rows_.resize(static_cast<size_t>(band_) * static_cast<size_t>(width_) *
                     static_cast<size_t>(channels_));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Band_Writer::open_kept(const Write_Bands& bands, std::string& error)
{
    return plan_.kept.empty() || kept_.open(plan_, !straight_, bands.kept_rows, bands.kept_bytes, error);
}

const float* Band_Writer::handed_row(int fy, std::string& error)
{
    counting_ = false;
    if (rows_.empty() && !reserve(1)) {
        error = "not enough memory for a row of it";
        return nullptr;
    }
    return fill_row(0, fy, error) ? rows_.data() : nullptr;
}

void Band_Writer::close()
{
    std::vector<float>().swap(rows_);
    kept_.close();
}

bool Band_Writer::encode(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec,
                         std::string& error)
{
    if (!open_writer(out, name, spec)) return false;
    for (int first = 0; first < height_; first += band_) {
        const int count = std::min(band_, height_ - first);
        for (int r = 0; r < count; ++r)
            if (!fill_row(r, place_.written.y + first + r, error)) return false; // files run top-down
        if (!write_band(out, spec, first, count)) return false;
    }
    return out.close();
}

// Fills row `r` of the band with file row `fy`: the render's channels, straight where the file stores
// straight alpha, then the kept ones.
bool Band_Writer::fill_row(int r, int fy, std::string& error)
{
    const float* kept_row = nullptr;
    if (!plan_.kept.empty()) {
        error.clear();
        kept_row = kept_.row(fy, error);
        if (!error.empty()) return false;
    }
    const int y = place_.image_y(fy);
    const bool row_shown = y >= place_.shown.y1 && y < place_.shown.y2;
    // The image's value, 0 outside what the file shows of it.
    const auto value = [&](int x, int c) {
        const int ix = place_.image_x(place_.written.x + x);
        return row_shown && ix >= place_.shown.x1 && ix < place_.shown.x2 ? image_.get(ix, y, c) : 0.0f;
    };
    // Colour is divided by the alpha the file holds: where that is 0 it has no straight value.
    if (straight_) {
        held_alpha_.resize(static_cast<size_t>(width_));
        for (int x = 0; x < width_; ++x)
            held_alpha_[static_cast<size_t>(x)] = value(x, 3);
        store(held_alpha_, alpha_type_, scratch_);
    }
    float* px =
        rows_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    for (int x = 0; x < width_; ++x, px += channels_) {
        float v[4];
        for (int c = 0; c < 4; ++c) {
            v[c] = value(x, c);
            if (std::isnan(v[c])) v[c] = 0;
        }
        fill_pixel(px, x, v, kept_row);
    }
    return true;
}

// Fills the pixel at `px`, column `x` of the file, from the render's values `v` (R, G, B, A) and the kept
// channels' row, and counts the values its channels' formats cannot hold.
void Band_Writer::fill_pixel(float* px, int x, float* v, const float* kept_row)
{
    // Straight colour clipped at 1 comes back premultiplied by the held alpha: it is judged by what that
    // loses, so that colour a blur left a rounding above its alpha (gamma-encoded edges, say) is no
    // clipping the file's own steps would not hide.
    float range[4] = {v[0], v[1], v[2], v[3]};
    if (straight_) {
        const float a = held_alpha_[static_cast<size_t>(x)];
        for (int c = 0; c < 3; ++c) {
            const float straight = a > 0 ? v[c] / a : 0.0f;
            range[c] = straight > 1 ? 1 + (v[c] - a) : straight;
            v[c] = straight;
        }
    }
    int o = 0;
    for (int c = 0; c < (layout_.grey ? 1 : 3); ++c)
        px[o++] = v[c];
    if (layout_.alpha) px[o++] = v[3];
    // Shared-exponent samples hold no negative values, which their writer would wrap into others
    // (-0.5 beside 1 into 1.5): they are written as 0.
    for (int c = 0; no_negatives_ && c < o; ++c)
        if (px[c] < 0) {
            if (counting_)
                below_zero_.lowest = ++below_zero_.below == 1 ? px[c] : std::min(below_zero_.lowest, px[c]);
            px[c] = 0;
        }
    const int fx = place_.written.x + x - (kept_row ? kept_.x() : 0);
    const size_t kept_count = plan_.kept.size();
    for (int k = 0; o < channels_; ++k, ++o)
        px[o] = kept_row && fx >= 0 && fx < kept_.width()
                    ? kept_row[static_cast<size_t>(fx) * kept_count + static_cast<size_t>(k)]
                    : 0.0f;
    for (int c = 0; counting_ && c < channels_; ++c) {
        const int at = layout_.grey ? (c == 0 ? 0 : 3) : c;
        const bool own = c < layout_.colour_count;
        const OIIO::TypeDesc type = types_[static_cast<size_t>(c)];
        (type == OIIO::TypeDesc::HALF ? beyond_half_
         : is_signed_integer(type)    ? clipped_signed_
                                      : clipped_)
            .add(own ? range[at] : px[c], own ? v[at] : px[c], type);
    }
}

// Hands rows `first` .. `first + count - 1` of the file, filled, to the writer.
bool Band_Writer::write_band(OIIO::ImageOutput& out, const OIIO::ImageSpec& spec, int first, int count)
{
    const int y1 = spec.y + first, y2 = spec.y + first + count;
    return out.spec().tile_width > 0
               ? out.write_tiles(spec.x, spec.x + width_, y1, y2, 0, 1, OIIO::TypeDesc::FLOAT, rows_.data())
               : out.write_scanlines(y1, y2, 0, OIIO::TypeDesc::FLOAT, rows_.data());
}

} // namespace kv::render
