// What one channel format holds of another, in the image library's float convention: unsigned
// integers hold 0 .. 1, signed ones -1 .. 1, floating point any value; see output_detail.h and
// image_file_detail.h.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format_traits.h"
#include "output_detail.h"

namespace kv::render {

namespace {

// The values a format holds, widest last.
enum class Value_Range { unit, signed_unit, any };

Value_Range value_range(OIIO::TypeDesc type)
{
    if (!is_integer(type)) return Value_Range::any;
    return is_signed_integer(type) ? Value_Range::signed_unit : Value_Range::unit;
}

} // namespace

int stored_bits(OIIO::TypeDesc type)
{
    return static_cast<int>(type.size()) * 8;
}

int file_sample_bits(const OIIO::ImageSpec& spec, const std::string& format)
{
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
    const unsigned held = format_traits(format).sample_bits;
    return bits > 0 && bits < 32 && (held == 0 || (held & (1u << bits)) != 0) ? bits : 0;
}

bool is_integer(OIIO::TypeDesc type)
{
    return type.basetype != OIIO::TypeDesc::HALF && type.basetype != OIIO::TypeDesc::FLOAT &&
           type.basetype != OIIO::TypeDesc::DOUBLE;
}

bool is_signed_integer(OIIO::TypeDesc type)
{
    return type.basetype == OIIO::TypeDesc::INT8 || type.basetype == OIIO::TypeDesc::INT16 ||
           type.basetype == OIIO::TypeDesc::INT32 || type.basetype == OIIO::TypeDesc::INT64;
}

int significant_bits(Sample s)
{
    if (s.type == OIIO::TypeDesc::HALF) return 11;
    if (s.type == OIIO::TypeDesc::FLOAT) return 24;
    if (s.type == OIIO::TypeDesc::DOUBLE) return 53;
    // A signed sample's highest bit is its sign.
    return is_signed_integer(s.type) ? s.bits - 1 : s.bits;
}

bool sample_holds(Sample a, Sample b)
{
    return value_range(a.type) >= value_range(b.type) && significant_bits(a) >= significant_bits(b);
}

bool type_holds(OIIO::TypeDesc a, OIIO::TypeDesc b)
{
    return sample_holds({a, stored_bits(a)}, {b, stored_bits(b)});
}

bool nearer(Sample a, Sample b, Sample wanted)
{
    const bool a_range = value_range(a.type) >= value_range(wanted.type),
               b_range = value_range(b.type) >= value_range(wanted.type);
    if (a_range != b_range) return a_range;
    // Of two that hold its precision within their range (int8's 0 .. 1 in uint8 and uint16), the smaller.
    const int bits = significant_bits(wanted);
    if (significant_bits(a) >= bits && significant_bits(b) >= bits) return a.type.size() < b.type.size();
    return significant_bits(a) > significant_bits(b);
}

std::string sample_text(Sample s)
{
    return is_integer(s.type) && s.bits < stored_bits(s.type) ? std::to_string(s.bits) + "-bit"
                                                              : std::string(s.type.c_str());
}

Sample common_sample(const std::vector<Sample>& wanted)
{
    // Double only for double channels: the values of others pass through float (the render, and the
    // library's conversions of 32-bit integers), so that double would hold nothing more of them.
    const bool doubles =
        std::any_of(wanted.begin(), wanted.end(), [](Sample s) { return s.type == OIIO::TypeDesc::DOUBLE; });
    Sample common{OIIO::TypeDesc::FLOAT, 32};
    for (OIIO::TypeDesc t : {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::INT8, OIIO::TypeDesc::UINT16,
                             OIIO::TypeDesc::INT16, OIIO::TypeDesc::HALF, OIIO::TypeDesc::UINT32,
                             OIIO::TypeDesc::INT32, OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::DOUBLE})
        if ((t != OIIO::TypeDesc::DOUBLE || doubles) &&
            std::all_of(wanted.begin(), wanted.end(), [&](Sample s) {
                return sample_holds({t, stored_bits(t)}, s);
            })) {
            common = {t, stored_bits(t)};
            break;
        }
    if (is_integer(common.type)) {
        // The bits they use of it, with a sign bit for unsigned ones in a signed format.
        int used = 0;
        for (Sample s : wanted)
            used = std::max(used, significant_bits(s) + (is_signed_integer(common.type) ? 1 : 0));
        common.bits = std::min(used, common.bits);
    }
    return common;
}

Sample_Change sample_change(Sample from, Sample to)
{
    if (sample_holds(to, from)) return {", which holds every " + sample_text(from) + " value", false};
    const bool less = significant_bits(to) < significant_bits(from);
    std::string what;
    if (is_integer(to.type) && value_range(to.type) < value_range(from.type))
        what = is_signed_integer(to.type) ? ", which holds only -1 .. 1"
               : is_integer(from.type)    ? ", which holds only 0 .. 1 (negative values are written as 0)"
                                          : ", which holds only 0 .. 1";
    if (less) what += ", with less precision";
    return {what, true};
}

std::vector<Sample> candidate_samples(Sample wanted)
{
    std::vector<Sample> all = {wanted};
    const auto add = [&](OIIO::TypeDesc t) {
        if (t != wanted.type || wanted.bits != stored_bits(t)) all.push_back({t, stored_bits(t)});
    };
    // Signed ones where the format holds no floating point. (Double only for double: see common_sample.)
    if (is_signed_integer(wanted.type))
        for (OIIO::TypeDesc t : {OIIO::TypeDesc::INT32, OIIO::TypeDesc::INT16})
            add(t);
    for (OIIO::TypeDesc t :
         {OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::UINT16, OIIO::TypeDesc::HALF, OIIO::TypeDesc::UINT8})
        add(t);
    return all;
}

} // namespace kv::render
