// The channel formats the output's writer takes for those wanted, asked of the writer itself where it
// can be asked; see image_write.h.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format_traits.h"
#include "image_write.h"
#include "output_detail.h"

namespace kv::render {

namespace {

// The pixels a writer is asked to write in `wanted`, in rows of probe_width: a run of straight colour
// 0.5 under alpha 0.5, premultiplied as handed over and as read back (a writer may leave out an alpha
// that is 1 everywhere; its 16-bit value reads back wrong from a file whose bytes are out of order), then
// one other value, 0.8 under alpha 1 (a run-length coder may lose the last value of such a row). 35 by
// 32: the JPEG 2000 writer writes an image under 32 pixels on a side as a header alone, and the DPX
// reader leaves a row's last 10-bit sample unread where a row of 4 channels is 1, 4, 7 ... pixels wide
// (a fault of the width alone, which writing avoids). A sample of fewer than 8 bits gets values it holds
// (alpha 1: 1-bit colour under alpha 0.5 holds no value), a signed one a negative value too.
constexpr int probe_width = 35, probe_height = 32;

std::vector<float> probe_pixels(int channels, bool alpha, Sample wanted)
{
    const bool coarse = is_integer(wanted.type) && wanted.bits < 8;
    const float steps = coarse ? static_cast<float>((1 << std::max(wanted.bits, 1)) - 1) : 0;
    const float code = coarse ? std::max(1.0f, std::round(0.5f * steps)) : 0;
    const float colour = coarse ? code / steps : 0.5f, other = coarse ? (code - 1) / steps : 0.8f;
    const float coverage = alpha && !coarse ? 0.5f : 1.0f;
    const auto n = static_cast<size_t>(channels);
    std::vector<float> pixels(static_cast<size_t>(probe_width * probe_height) * n, colour * coverage);
    for (size_t p = 0; p < pixels.size() / n; ++p) {
        const bool last = p % probe_width == probe_width - 1;
        for (size_t c = 0; c < n; ++c)
            pixels[p * n + c] = alpha && c == n - 1 ? (last ? 1.0f : coverage)
                                : last              ? other
                                                    : colour * coverage;
    }
    if (is_signed_integer(wanted.type)) pixels[probe_width * n] = -pixels[probe_width * n];
    return pixels;
}

// The sample to hand a writer that cannot be asked (one that writes only by name): the wanted one, for
// it to convert as it takes it, but half as float, which every writer of floating point takes, and
// float for signed integers and double, which such a writer may store otherwise (the read-back check
// refuses a file whose values differ all the same).
Sample unasked_sample(Sample wanted)
{
    const OIIO::TypeDesc t = wanted.type;
    if (t == OIIO::TypeDesc::HALF || is_signed_integer(t) || t == OIIO::TypeDesc::DOUBLE)
        return {OIIO::TypeDesc::FLOAT, 32};
    return wanted;
}

// The sample to hand a writer that cannot be asked and writes unsigned integers of 8 or `bits` bits
// alone: the smaller that holds `wanted`, else the wider.
Sample unasked_integer(Sample wanted, int bits)
{
    const Sample narrow{OIIO::TypeDesc::UINT8, 8},
        wide{bits > 8 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8, bits};
    return sample_holds(narrow, wanted) ? narrow : wide;
}

// The sample that `plan`'s writer takes for `wanted`: the smallest that holds every value of it, or
// else the most precise it writes. Asked in the planned layout where the format holds it: a writer may
// keep colour at a depth at which it loses alpha.
Sample nearest_sample(const Output_Plan& plan, Sample wanted)
{
    const int planned = (plan.grey ? 1 : 3) + (plan.alpha ? 1 : 0);
    int count = 4;
    for (int n : {planned, 4, 3, 1, 2})
        if (plan.holds_count[n]) {
            count = n;
            break;
        }
    const bool alpha = plan.holds_alpha && (count == 2 || count == 4);
    const auto writer = OIIO::ImageOutput::create(plan.path);
    const bool askable = writer && writer->supports("ioproxy");
    const int only_bits = format_traits(plan.format_name).only_integer_bits;
    std::optional<Sample> holding, best;
    for (Sample s : candidate_samples(wanted)) {
        if (only_bits > 0 && is_integer(s.type) && (s.bits != only_bits || stored_bits(s.type) != only_bits))
            continue; // never handed to a writer that writes it wrong
        const std::optional<Written> asked = written_sample(plan.path, count, alpha, s);
        if (!asked && !askable) {
            const int bits = format_traits(plan.format_name).unasked_integer_bits;
            return bits > 0 ? unasked_integer(wanted, bits) : unasked_sample(wanted);
        }
        if (!asked || !asked->values_kept) continue; // refused, or not what its reader reads back
        const Sample& written = asked->sample;
        if (sample_holds(written, wanted)) {
            if (!holding || written.type.size() < holding->type.size()) holding = written;
        } else if (!best || nearer(written, *best, wanted)) {
            best = written;
        }
    }
    return holding ? *holding : best ? *best : wanted;
}

std::string names_of(const std::vector<const Output_Channel*>& channels)
{
    std::vector<Output_Channel> named;
    for (const Output_Channel* c : channels)
        named.push_back(*c);
    return channel_names_text(named);
}

// The smallest sample that holds every one of the channels' wanted samples.
Sample common_sample(const Channel_Samples& wanted)
{
    std::vector<Sample> samples;
    for (const auto& w : wanted)
        samples.push_back(w.second);
    return common_sample(samples);
}

// Each channel's nearest sample, where the format holds one format per channel (asked once for each
// kind wanted); the bits per sample of one integer format shared by all go to `plan.bits_per_sample`.
Channel_Samples nearest_per_channel(Output_Plan& plan, const Channel_Samples& wanted)
{
    Channel_Samples written;
    std::map<std::pair<std::string, int>, Sample> nearest;
    for (const auto& [channel, sample] : wanted) {
        const std::pair<std::string, int> key{sample.type.c_str(), sample.bits};
        const auto known = nearest.find(key);
        written.emplace_back(
            channel, known != nearest.end() ? known->second : (nearest[key] = nearest_sample(plan, sample)));
    }
    // Bits per sample are one for the whole file (an OpenEXR file of 10-bit uint channels holds none).
    const Sample first = written.front().second;
    if (is_integer(first.type) && std::all_of(written.begin(), written.end(), [&](const auto& w) {
            return w.second.type == first.type && w.second.bits == first.bits;
        }))
        plan.bits_per_sample = first.bits;
    return written;
}

// One format for all: the smallest that holds every wanted one, with the bits they use of it.
Channel_Samples nearest_for_all(Output_Plan& plan, const Channel_Samples& wanted)
{
    const Sample s = nearest_sample(plan, common_sample(wanted));
    plan.bits_per_sample = is_integer(s.type) ? s.bits : 0;
    Channel_Samples written;
    for (const auto& [channel, sample] : wanted)
        written.emplace_back(channel, s);
    return written;
}

// A format of 8-bit mantissas under a shared exponent is less precise than any channel format.
void say_shared_exponent(Output_Plan& plan, const Channel_Samples& written, Sample wanted)
{
    std::vector<const Output_Channel*> all;
    for (const auto& w : written)
        all.push_back(w.first);
    plan.warnings.push_back(plan.format_name +
                            " files hold about 8 significant bits per channel under a shared exponent: '" +
                            plan.path + "' holds " + names_of(all) + " with less precision than " +
                            sample_text(wanted) + " channels");
}

// One line for each change of type, naming the channels.
void say_type_changes(Output_Plan& plan, const Channel_Samples& wanted, const Channel_Samples& written)
{
    std::map<std::pair<std::string, std::string>, std::vector<const Output_Channel*>> changes;
    std::map<std::pair<std::string, std::string>, std::pair<Sample, Sample>> samples;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const Sample from = wanted[i].second, to = written[i].second;
        if (to.type != from.type || (is_integer(to.type) && to.bits != from.bits)) {
            const std::pair<std::string, std::string> key{sample_text(from), sample_text(to)};
            changes[key].push_back(written[i].first);
            samples[key] = {from, to};
        }
    }
    for (const auto& [texts, channels] : changes) {
        const auto [from, to] = samples[texts];
        const std::string what = plan.format_name + " files cannot hold " + texts.first + " channels (" +
                                 names_of(channels) + "): '" + plan.path + "' is written as " + texts.second;
        const Sample_Change change = sample_change(from, to);
        (change.loss ? plan.warnings : plan.notes).push_back(what + change.text);
    }
}

} // namespace

void choose_types(Output_Plan& plan, const Channel_Samples& wanted)
{
    const Channel_Samples written =
        plan.per_channel_formats ? nearest_per_channel(plan, wanted) : nearest_for_all(plan, wanted);
    for (const auto& [channel, sample] : written)
        channel->type = sample.type.c_str();
    if (format_traits(plan.format_name).shared_exponent)
        say_shared_exponent(plan, written, wanted.front().second);
    else
        say_type_changes(plan, wanted, written);
}

std::optional<Written> written_sample(const std::string& target, int channels, bool alpha, Sample wanted)
{
    // A name that no file can have, of the target's format: a reader that takes a proxy may still look
    // for the file by its name (the GIF reader does).
    const std::string path = "/dev/null/probe" + std::filesystem::path(target).extension().string();
    // The encoded bytes outlive the writer, which may still write while it is destroyed.
    OIIO::Filesystem::IOVecOutput encoded;
    auto probe = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec small(probe_width, probe_height, channels, wanted.type);
    small.alpha_channel = alpha ? channels - 1 : -1;
    // Named as the output's channels are: some readers know alpha by its name.
    small.channelnames =
        channels <= 2 ? std::vector<std::string>{"Y"} : std::vector<std::string>{"R", "G", "B"};
    small.channelnames.resize(static_cast<size_t>(channels - (alpha ? 1 : 0)), "");
    if (alpha) small.channelnames.push_back("A");
    // Some writers take their bits from this alone (the PNM writer's 16 bits).
    if (is_integer(wanted.type)) small.attribute("oiio:BitsPerSample", wanted.bits);
    if (!probe || !probe->supports("ioproxy") || !probe->set_ioproxy(&encoded)) return std::nullopt;
    if (!open_writer(*probe, path, small)) return std::nullopt;
    Written written{{probe->spec().format, stored_bits(probe->spec().format)}};
    const std::vector<float> pixels = probe_pixels(channels, alpha, wanted);
    const bool whole = probe->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && probe->close();
    probe.reset();
    // A writer that cannot write what it opened for (the DPX writer's 32 bits) holds none of it.
    if (!whole) written.layout_kept = written.values_kept = false;
    // Read back through its own reader; a reader that cannot read from memory is not asked (it would
    // open the file of that name).
    OIIO::Filesystem::IOMemReader bytes(encoded.buffer());
    auto reader = OIIO::ImageInput::create(path, false, nullptr, &bytes);
    OIIO::ImageSpec back;
    if (whole && reader && reader->supports("ioproxy") && reader->set_ioproxy(&bytes) &&
        reader->open(path, back)) {
        Sample& s = written.sample;
        s.type = back.format;
        s.bits = back.get_int_attribute("oiio:BitsPerSample", stored_bits(back.format));
        if (s.bits <= 0 || s.bits > stored_bits(back.format)) s.bits = stored_bits(back.format);
        // Grey and alpha in a Targa file read back as two colour channels.
        written.layout_kept = back.nchannels == channels && (!alpha || back.alpha_channel == channels - 1);
        std::vector<float> values(static_cast<size_t>(std::max(back.nchannels, 0)) * pixels.size() /
                                  static_cast<size_t>(channels));
        written.values_kept = back.image_pixels() == pixels.size() / static_cast<size_t>(channels) &&
                              back.nchannels == channels &&
                              reader->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, values.data());
        for (size_t i = 0; written.values_kept && i < values.size(); ++i)
            written.values_kept = std::fabs(values[i] - pixels[i]) <= 0.1f; // lossy codecs pass
        reader->close();
    }
    return written;
}

bool open_writer(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& spec)
{
    if (out.open(name, spec)) return true;
    // A writer that refuses a layout may free unset state when it goes while a proxy is its own: it goes
    // without it.
    out.set_ioproxy(nullptr);
    return false;
}

} // namespace kv::render
