// Filling the output file's rows a band at a time and handing them to the writer; see band_writer.h.
#include "band_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "format_traits.h"
#include "image_file_detail.h"
#include "output_detail.h"

namespace kv::render {

using host::Image_Buffer;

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

namespace {

// One row of `width` values of one channel, `from` of `from_type` every `from_pixel` bytes into `to` of
// `to_type` every `to_pixel` bytes, as the library converts them.
void convert_channel(int width, const unsigned char* from, OIIO::TypeDesc from_type, size_t from_pixel,
                     unsigned char* to, OIIO::TypeDesc to_type, size_t to_pixel)
{
    OIIO::convert_image(1, width, 1, 1, from, from_type, static_cast<OIIO::stride_t>(from_pixel),
                        OIIO::AutoStride, OIIO::AutoStride, to, to_type,
                        static_cast<OIIO::stride_t>(to_pixel), OIIO::AutoStride, OIIO::AutoStride);
}

} // namespace

bool Kept_Rows::open(const Output_Plan& plan, const std::vector<OIIO::TypeDesc>& types, bool premultiplied,
                     int band_rows, long long reading_bytes, std::string& error)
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
    std::vector<OIIO::TypeDesc> stored;
    for (const int c : channels_)
        stored.push_back(in_->spec().channelformat(c));
    read_ = Packed_Channels(std::move(stored));
    handed_ = Packed_Channels(types);
    band_ = std::max(band_rows, 1);
    reading_bytes_ = reading_bytes;
    const auto width = static_cast<size_t>(in_->spec().width);
    try {
        rows_.resize(width * read_.pixel_bytes * static_cast<size_t>(band_));
        row_.resize(width * handed_.pixel_bytes / sizeof(float));
        alpha_.resize(channels_.size() > kept_ ? width : 0);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a band of the Source's other channels";
        return false;
    }
    return true;
}

const unsigned char* Kept_Rows::row(int y, std::string& error)
{
    const OIIO::ImageSpec& spec = in_->spec();
    if (y < spec.y || y >= spec.y + spec.height) return nullptr;
    const size_t row_bytes = static_cast<size_t>(spec.width) * read_.pixel_bytes;
    if (y < first_ || y >= first_ + count_) {
        first_ = spec.y + (y - spec.y) / band_ * band_;
        count_ = std::min(band_, spec.y + spec.height - first_);
        std::string why;
        if (!read_rows(*in_, first_, first_ + count_, channels_, read_.types, rows_.data(), why)) {
            error = "cannot read the Source's other channels: " + why;
            count_ = 0;
            return nullptr;
        }
        handed_y_ = first_ - 1;
    }
    if (y != handed_y_) {
        hand_row(rows_.data() + static_cast<size_t>(y - first_) * row_bytes);
        handed_y_ = y;
    }
    return reinterpret_cast<const unsigned char*>(row_.data());
}

// Turns a row as read into the row as handed: each kept channel into its type, multiplied by the alpha
// read beside it where there is one, in float as the library's reading multiplies every channel but
// alpha, and in double for a channel of its own type.
void Kept_Rows::hand_row(const unsigned char* read)
{
    const int width = in_->spec().width;
    const size_t from_pixel = read_.pixel_bytes, to_pixel = handed_.pixel_bytes;
    const bool premultiply = channels_.size() > kept_;
    const unsigned char* alpha = read + (premultiply ? read_.offsets[kept_] : 0);
    const OIIO::TypeDesc alpha_type = premultiply ? read_.types[kept_] : OIIO::TypeDesc::FLOAT;
    if (premultiply)
        convert_channel(width, alpha, alpha_type, from_pixel, reinterpret_cast<unsigned char*>(alpha_.data()),
                        OIIO::TypeDesc::FLOAT, sizeof(float));
    auto* row = reinterpret_cast<unsigned char*>(row_.data());
    for (size_t k = 0; k < kept_; ++k) {
        const OIIO::TypeDesc stored = read_.types[k], type = handed_.types[k];
        const unsigned char* from = read + read_.offsets[k];
        unsigned char* to = row + handed_.offsets[k];
        if (type == OIIO::TypeDesc::FLOAT) {
            convert_channel(width, from, stored, from_pixel, to, type, to_pixel);
            for (size_t x = 0; premultiply && x < static_cast<size_t>(width); ++x)
                *reinterpret_cast<float*>(to + x * to_pixel) *= alpha_[x];
            continue;
        }
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            const unsigned char* value = from + x * from_pixel;
            if (!premultiply && stored == type)
                std::memcpy(to + x * to_pixel, value, type.size());
            else
                store_exact(exact_value(value, stored) *
                                (premultiply ? exact_value(alpha + x * from_pixel, alpha_type) : 1.0),
                            type, to + x * to_pixel);
        }
    }
}

void Kept_Rows::close()
{
    std::vector<unsigned char>().swap(rows_);
    std::vector<float>().swap(row_);
    std::vector<float>().swap(alpha_);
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
    std::vector<OIIO::TypeDesc> handed;
    for (const Output_Channel& c : layout.channels) {
        const OIIO::TypeDesc type(c.type.c_str());
        types_.push_back(type);
        // The render's channels are float, the processing's; a kept one goes as its type holds it.
        const bool own = c.rendered < 0 && !float_holds(type);
        handed.push_back(own ? type : OIIO::TypeDesc::FLOAT);
        own_types_ = own_types_ || own;
    }
    handed_ = Packed_Channels(std::move(handed));
    units_ = handed_.pixel_bytes / sizeof(float);
}

bool Band_Writer::reserve(int rows)
{
    band_ = rows;
    const size_t row_floats = static_cast<size_t>(width_) * units_;
    try {
        rows_.resize(own_types_ ? row_floats : static_cast<size_t>(band_) * row_floats);
        if (own_types_) {
            native_ = Packed_Channels(types_);
            native_rows_.resize(static_cast<size_t>(band_) * static_cast<size_t>(width_) *
                                native_.pixel_bytes);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Band_Writer::open_kept(const Write_Bands& bands, std::string& error)
{
    if (plan_.kept.empty()) return true;
    const std::vector<OIIO::TypeDesc> kept(handed_.types.begin() + layout_.colour_count, handed_.types.end());
    return kept_.open(plan_, kept, !straight_, bands.kept_rows, bands.kept_bytes, error);
}

const float* Band_Writer::handed_row(int fy, std::string& error)
{
    counting_ = false;
    try {
        rows_.resize(std::max(rows_.size(), static_cast<size_t>(width_) * units_));
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a row of it";
        return nullptr;
    }
    return fill_row(0, fy, error) ? rows_.data() : nullptr;
}

void Band_Writer::close()
{
    std::vector<float>().swap(rows_);
    std::vector<unsigned char>().swap(native_rows_);
    kept_.close();
}

bool Band_Writer::encode(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec,
                         std::string& error)
{
    if (!open_writer(out, name, spec)) return false;
    if (own_types_ && !take_native(out.spec(), error)) return false;
    for (int first = 0; first < height_; first += band_) {
        const int count = std::min(band_, height_ - first);
        for (int r = 0; r < count; ++r) {
            if (!fill_row(r, place_.written.y + first + r, error)) return false; // files run top-down
            if (own_types_) to_native(r);
        }
        if (!write_band(out, spec, first, count)) return false;
    }
    return out.close();
}

// The band as the writer opened on `spec` stores it, which it takes as it is: a channel of its own type
// cannot pass through the float the writer converts from. It is handed as the one type of all channels,
// or else as the library's "native" layout of several (OpenEXR's writer lays that out itself; the
// library's own tiling fills tiles the image covers in part with garbage from it, as in TIFF).
bool Band_Writer::take_native(const OIIO::ImageSpec& spec, std::string& error)
{
    std::vector<OIIO::TypeDesc> types;
    for (int c = 0; c < channels_; ++c)
        types.push_back(spec.channelformat(c));
    native_format_ = std::all_of(types.begin(), types.end(), [&](OIIO::TypeDesc t) { return t == types[0]; })
                         ? types[0]
                         : OIIO::TypeDesc::UNKNOWN;
    native_ = Packed_Channels(std::move(types));
    try {
        native_rows_.resize(static_cast<size_t>(band_) * static_cast<size_t>(width_) * native_.pixel_bytes);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for a band of its rows";
        return false;
    }
    return true;
}

// Puts the row as handed into row `r` of the band as the writer stores it: a float channel as the writer
// converts it, a channel of its own type as it is.
void Band_Writer::to_native(int r)
{
    const auto* from = reinterpret_cast<const unsigned char*>(rows_.data());
    unsigned char* row =
        native_rows_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_) * native_.pixel_bytes;
    const size_t from_pixel = handed_.pixel_bytes, to_pixel = native_.pixel_bytes;
    for (size_t c = 0; c < handed_.types.size(); ++c) {
        const OIIO::TypeDesc handed = handed_.types[c], stored = native_.types[c];
        const unsigned char* value = from + handed_.offsets[c];
        unsigned char* to = row + native_.offsets[c];
        if (handed == OIIO::TypeDesc::FLOAT) {
            convert_channel(width_, value, handed, from_pixel, to, stored, to_pixel);
            continue;
        }
        for (int x = 0; x < width_; ++x, value += from_pixel, to += to_pixel)
            if (handed == stored)
                std::memcpy(to, value, stored.size());
            else
                store_exact(exact_value(value, handed), stored, to);
    }
}

// Fills row `r` of the band with file row `fy`: the render's channels, straight where the file stores
// straight alpha, then the kept ones.
bool Band_Writer::fill_row(int r, int fy, std::string& error)
{
    const unsigned char* kept_row = nullptr;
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
    // With own types a row at a time, converted into the band as the writer stores it.
    float* px =
        rows_.data() + (own_types_ ? 0 : static_cast<size_t>(r) * static_cast<size_t>(width_) * units_);
    for (int x = 0; x < width_; ++x, px += units_) {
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
void Band_Writer::fill_pixel(float* px, int x, float* v, const unsigned char* kept_row)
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
    // The kept channels follow as Kept_Rows hands them; 0 (in every type) beyond the Source's pixels.
    if (o < channels_) {
        auto* kept = reinterpret_cast<unsigned char*>(px + o);
        const size_t bytes = handed_.pixel_bytes - static_cast<size_t>(o) * sizeof(float);
        const int fx = place_.written.x + x - (kept_row ? kept_.x() : 0);
        if (kept_row && fx >= 0 && fx < kept_.width())
            std::memcpy(kept, kept_row + static_cast<size_t>(fx) * bytes, bytes);
        else
            std::memset(kept, 0, bytes);
    }
    for (int c = 0; counting_ && c < channels_; ++c) {
        // A kept channel of its own type holds its values as they are.
        if (handed_.types[static_cast<size_t>(c)] != OIIO::TypeDesc::FLOAT) continue;
        const float value = px[handed_.offsets[static_cast<size_t>(c)] / sizeof(float)];
        const int at = layout_.grey ? (c == 0 ? 0 : 3) : c;
        const bool own = c < layout_.colour_count;
        const OIIO::TypeDesc type = types_[static_cast<size_t>(c)];
        (type == OIIO::TypeDesc::HALF ? beyond_half_
         : is_signed_integer(type)    ? clipped_signed_
                                      : clipped_)
            .add(own ? range[at] : value, own ? v[at] : value, type);
    }
}

// Hands rows `first` .. `first + count - 1` of the file, filled, to the writer.
bool Band_Writer::write_band(OIIO::ImageOutput& out, const OIIO::ImageSpec& spec, int first, int count)
{
    const int y1 = spec.y + first, y2 = spec.y + first + count;
    const OIIO::TypeDesc format = own_types_ ? native_format_ : OIIO::TypeDesc::FLOAT;
    const void* rows = own_types_ ? static_cast<const void*>(native_rows_.data()) : rows_.data();
    return out.spec().tile_width > 0 ? out.write_tiles(spec.x, spec.x + width_, y1, y2, 0, 1, format, rows)
                                     : out.write_scanlines(y1, y2, 0, format, rows);
}

} // namespace kv::render
