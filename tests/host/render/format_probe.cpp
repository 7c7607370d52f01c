#include "format_probe.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>

#include "hand_made_files.h"
#include "library_writing.h"
#include "test_picture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using OIIO::TypeDesc;

// One file to probe: its parts (one, or more), each with its spec and values.
struct Probe_File {
    std::vector<OIIO::ImageSpec> specs;
    std::vector<std::vector<double>> values;
    int levels = 1; // more than 1: written as a MIP-mapped texture
};

OIIO::ImageSpec spec_for(int width, int height, const std::vector<std::string>& channels,
                         const Sample& sample)
{
    OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), sample.format);
    spec.channelnames = channels;
    spec.alpha_channel =
        static_cast<int>(std::find(channels.begin(), channels.end(), "A") - channels.begin());
    if (spec.alpha_channel >= spec.nchannels) spec.alpha_channel = -1;
    if (sample.bits) spec.attribute("oiio:BitsPerSample", sample.bits);
    return spec;
}

Probe_File probe_file(const Holdings& h, Layout layout, const Sample& sample)
{
    Probe_File f;
    const std::vector<std::string> channels = channels_of(layout);
    f.specs.push_back(spec_for(h.width, h.height, channels, sample));
    f.values.push_back(picture(channels, {sample}, h.width, h.height, false, true));
    return f;
}

// Writes the file with the library's writer, or by hand; false where nothing was written.
bool write_probe(const Holdings& h, const std::string& path, const Probe_File& f)
{
    if (h.by_hand)
        return f.specs.size() == 1 && f.levels == 1 && hand_writer(h.format)(path, f.specs[0], f.values[0]);
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    if (f.levels > 1) {
        const bool made = write_mipmapped(path, f.specs[0], f.values[0], 16);
        (void)OIIO::geterror();
        return made;
    }
    const auto parts = static_cast<int>(f.specs.size());
    if (parts > 1 && !out->supports("multiimage")) return false;
    bool done = out->open(path, parts, f.specs.data());
    for (int p = 0; done && p < parts; ++p) {
        if (p > 0) done = out->open(path, f.specs[static_cast<size_t>(p)], OIIO::ImageOutput::AppendSubimage);
        done = done && write_part(*out, f.specs[static_cast<size_t>(p)], f.values[static_cast<size_t>(p)]);
    }
    return out->close() && done;
}

// What a probe file reads back as: every part and level, as the library hands them (no hint).
struct Read_Back {
    std::vector<OIIO::ImageSpec> parts;
    std::vector<double> values; // of the first part
    int levels = 0;
};

Read_Back read_probe(const std::string& path, const OIIO::ImageSpec* config = nullptr)
{
    Read_Back r;
    auto in = OIIO::ImageInput::open(path, config);
    if (!in) return r;
    for (int p = 0; in->seek_subimage(p, 0); ++p)
        r.parts.push_back(in->spec());
    while (in->seek_subimage(0, r.levels))
        ++r.levels;
    if (r.parts.empty() || !in->seek_subimage(0, 0)) return r;
    const OIIO::ImageSpec& s = r.parts[0];
    r.values.resize(static_cast<size_t>(s.image_pixels()) * static_cast<size_t>(s.nchannels));
    if (!in->read_image(0, 0, 0, s.nchannels, TypeDesc::DOUBLE, r.values.data())) r.values.clear();
    (void)in->geterror();
    return r;
}

// Whether every value read back is the one written: within a code of its bits (a straight file's
// colour is divided and multiplied again) or the rounding of its floating-point format.
bool same_values(const std::vector<double>& got, const std::vector<double>& want, const Sample& sample)
{
    if (got.size() != want.size()) return false;
    const double range = largest_code(sample);
    for (size_t i = 0; i < got.size(); ++i) {
        // The library converts 32-bit integers through float.
        const double slack = range > 0 ? std::max(1.01 / range, std::fabs(want[i]) * 1.2e-7)
                             : sample.format == TypeDesc::HALF ? std::fabs(want[i]) / 1024 + 1e-7
                                                               : std::fabs(want[i]) * 1e-7 + 1e-12;
        if (!(std::fabs(got[i] - want[i]) <= slack)) return false;
    }
    return true;
}

// Whether the channel formats and bits read back are the ones written (a reader that gives bits per
// pixel, not per sample, counts as the format's).
bool same_sample(const OIIO::ImageSpec& got, const Sample& sample)
{
    for (int c = 0; c < got.nchannels; ++c)
        if (got.channelformat(c) != sample.format) return false;
    const int bits = got.get_int_attribute("oiio:BitsPerSample", 0);
    if (sample.bits) return bits == sample.bits;
    return bits == 0 || bits >= static_cast<int>(sample.format.size() * 8);
}

class Prober {
public:
    explicit Prober(const fs::path& folder) : folder_(folder) { fs::create_directories(folder); }

    // The file written and read back; nothing read where nothing was written.
    Read_Back round_trip(const Holdings& h, const Probe_File& f, const OIIO::ImageSpec* config = nullptr)
    {
        const std::string path = next_path(h);
        if (!write_probe(h, path, f)) return {};
        Read_Back r = read_probe(path, config);
        fs::remove(path);
        return r;
    }

    std::string next_path(const Holdings& h)
    {
        return (folder_ / ("probe" + std::to_string(count_++) + "." + h.extension)).string();
    }

private:
    fs::path folder_;
    int count_ = 0;
};

// Whether the writer ends the process on being handed so many channels: the DPX writer on other
// counts than 1, 3 and 4.
bool aborts_on(const Holdings& h, size_t channels)
{
    return h.format == "dpx" && channels != 1 && channels != 3 && channels != 4;
}

// Whether a file of `names` reads back as such: as many channels, colour and alpha by the same names
// (one channel by any), alpha marked as alpha (grey and alpha read back as two colour channels is not).
bool same_channels(const OIIO::ImageSpec& got, const std::vector<std::string>& names)
{
    if (got.nchannels != static_cast<int>(names.size())) return false;
    if (names.size() == 1) return true;
    for (int c = 0; c < got.nchannels; ++c) {
        const std::string& name = names[static_cast<size_t>(c)];
        if ((name == "R" || name == "G" || name == "B" || name == "Y" || name == "A") &&
            got.channel_name(c) != name)
            return false;
        if (name == "A" && got.alpha_channel != c) return false;
    }
    return true;
}

// Whether the layout reads back as written, in one of the first sample types tried.
bool holds_layout(Prober& prober, const Holdings& h, Layout layout)
{
    if (aborts_on(h, channels_of(layout).size())) return false;
    for (const Sample& s : {Sample{TypeDesc::UINT8}, Sample{TypeDesc::HALF}, Sample{TypeDesc::FLOAT},
                            Sample{TypeDesc::UINT16}, Sample{TypeDesc::UINT16, 10}}) {
        const Read_Back r = prober.round_trip(h, probe_file(h, layout, s));
        if (!r.parts.empty() && same_channels(r.parts[0], channels_of(layout)) && same_sample(r.parts[0], s))
            return true;
    }
    return false;
}

// Whether a sample of fewer bits than its channel format keeps codes in scattered order, in a few
// pictures of two widths (a writer of packed samples may lose a code now and then at the end of a row,
// where a smooth picture passes).
bool keeps_scattered_codes(Prober& prober, const Holdings& h, const Sample& s)
{
    const double range = largest_code(s);
    if (s.bits <= 1 || range <= 0) return true;
    const std::vector<std::string> channels = channels_of(h.first_layout());
    for (const int width : {h.width, 64})
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            Probe_File f;
            f.specs.push_back(spec_for(width, h.height, channels, s));
            std::vector<double> v(static_cast<size_t>(width * h.height) * channels.size());
            // Opaque, so that a straight format's division by alpha changes nothing.
            for (size_t i = 0; i < v.size(); ++i) {
                std::uint64_t x = (i + 1000003 * seed) * 0x9e3779b97f4a7c15ULL;
                x = (x ^ x >> 29) * 0xbf58476d1ce4e5b9ULL;
                x ^= x >> 32;
                v[i] = channels[i % channels.size()] == "A"
                           ? 1.0
                           : static_cast<double>(x % static_cast<std::uint64_t>(range + 1)) / range;
            }
            f.values.push_back(v);
            if (!same_values(prober.round_trip(h, f).values, v, s)) return false;
        }
    return true;
}

void probe_layouts_and_samples(Prober& prober, Holdings& h)
{
    for (const Layout l : all_layouts())
        if (holds_layout(prober, h, l)) h.layouts.push_back(l);
    if (h.layouts.empty()) return;
    // The richest layout first: RGBA, RGB, grey and alpha, grey.
    for (const Layout l : {Layout::rgba, Layout::rgb, Layout::grey_alpha, Layout::grey})
        if (h.holds(l)) {
            std::erase(h.layouts, l);
            h.layouts.insert(h.layouts.begin(), l);
            break;
        }
    bool first = true;
    for (const Sample& s : all_samples()) {
        const Probe_File f = probe_file(h, h.first_layout(), s);
        const Read_Back r = prober.round_trip(h, f);
        if (r.parts.empty() || r.parts[0].nchannels != f.specs[0].nchannels || !same_sample(r.parts[0], s))
            continue;
        if (first) h.lossy = !same_values(r.values, f.values[0], s);
        first = false;
        if (h.lossy || (same_values(r.values, f.values[0], s) && keeps_scattered_codes(prober, h, s)))
            h.samples.push_back(s);
    }
}

// Two parts of the first layout and sample, the second smaller; and two MIP levels.
void probe_parts_and_levels(Prober& prober, Holdings& h)
{
    Probe_File two = probe_file(h, h.first_layout(), h.first_sample());
    two.specs[0].attribute("name", "first"); // OpenEXR's parts need names of their own
    Holdings smaller = h;
    smaller.width = std::max(1, h.width / 2);
    const Probe_File second = probe_file(smaller, h.first_layout(), h.first_sample());
    two.specs.push_back(second.specs[0]);
    two.specs[1].attribute("name", "second");
    two.specs[1].full_width = h.width; // OpenEXR's parts share a display window
    two.specs[1].full_height = h.height;
    two.values.push_back(second.values[0]);
    h.parts = prober.round_trip(h, two).parts.size() == 2;
    Probe_File levels = probe_file(h, h.first_layout(), h.first_sample());
    levels.levels = 2;
    h.levels = prober.round_trip(h, levels).levels >= 2;
}

// Inks: C, M, Y, K and a further sample, asked for as separated colour; held where they read back as
// written and not as R, G, B. Views: R, G, B of the left eye and right.R ... of the right, named by
// multiView; held where the names read back.
void probe_inks_and_views(Prober& prober, Holdings& h)
{
    if (aborts_on(h, 5)) return;
    const Sample s = h.first_sample();
    Probe_File inks;
    const std::vector<std::string> cmyk = {"C", "M", "Y", "K", "mask"};
    inks.specs.push_back(spec_for(h.width, h.height, cmyk, s));
    inks.specs[0].attribute("tiff:ColorSpace", "CMYK");
    inks.values.push_back(picture(cmyk, {s}, h.width, h.height, false));
    const Read_Back r = prober.round_trip(h, inks);
    h.inks = !r.parts.empty() && r.parts[0].nchannels == 5 && r.parts[0].channel_name(0) != "R" &&
             same_values(r.values, inks.values[0], s);
    Probe_File views;
    const std::vector<std::string> stereo = {"R", "G", "B", "right.R", "right.G", "right.B"};
    views.specs.push_back(spec_for(h.width, h.height, stereo, s));
    const char* names[] = {"left", "right"};
    views.specs[0].attribute("multiView", TypeDesc(TypeDesc::STRING, 2), names);
    views.values.push_back(picture(stereo, {s}, h.width, h.height, false));
    const Read_Back v = prober.round_trip(h, views);
    h.views = !v.parts.empty() && v.parts[0].nchannels == 6 &&
              v.parts[0].getattributetype("multiView") == TypeDesc(TypeDesc::STRING, 2);
}

// Straight colour: a file of colour at most alpha reads otherwise with the hint "oiio:UnassociatedAlpha",
// or says so then. A writer's fault (JPEG 2000's, here): flat colour (0.6, 0.4, 0.2) at alpha 0.5, given
// premultiplied as oiiotool gives it, reads back more than 3 codes (of 8 bits) further from it than the
// same colour without alpha does.
void probe_alpha(Prober& prober, Holdings& h)
{
    if (!h.holds(Layout::rgba) && !h.holds(Layout::grey_alpha)) return;
    const Layout layout = h.holds(Layout::rgba) ? Layout::rgba : Layout::grey_alpha;
    const Sample s = h.first_sample();
    const Probe_File f = probe_file(h, layout, s);
    OIIO::ImageSpec hint;
    hint.attribute("oiio:UnassociatedAlpha", 1);
    const Read_Back as_stored = prober.round_trip(h, f, &hint), as_given = prober.round_trip(h, f);
    h.straight =
        straight_by_layout(h.format) ||
        (!as_stored.parts.empty() && (as_stored.parts[0].get_int_attribute("oiio:UnassociatedAlpha") != 0 ||
                                      as_stored.values != as_given.values));
    // How far, in 8-bit codes, flat colour reads back from what it is.
    const auto flat = [&](Layout layout) {
        const std::vector<std::string> names = channels_of(layout);
        const size_t n = names.size();
        const double a = n == 4 ? 0.5 : 1, colour[] = {0.6, 0.4, 0.2};
        Probe_File one;
        one.specs.push_back(spec_for(h.width, h.height, names, s));
        std::vector<double> v(static_cast<size_t>(h.width * h.height) * n);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = i % n == 3 ? a : colour[i % n] * a;
        one.values.push_back(v);
        const Read_Back r = prober.round_trip(h, one);
        if (r.values.size() != v.size()) return 255.0;
        double off = 0;
        for (size_t i = 0; i < r.values.size(); ++i)
            if (i % n < 3) off = std::max(off, std::fabs(r.values[i] - colour[i % n] * a));
        return off * 255;
    };
    if (!h.holds(Layout::rgba) || !h.holds(Layout::rgb)) return;
    const double opaque = flat(Layout::rgb);
    h.misencodes_alpha = flat(Layout::rgba) > opaque + 3;
}

Holdings probe(Prober& prober, const std::string& format, const std::string& extension, bool by_hand)
{
    Holdings h;
    h.format = format;
    h.extension = extension;
    h.by_hand = by_hand;
    for (const auto& [w, hgt] : {std::pair{24, 16}, std::pair{32, 32}}) {
        h.width = w;
        h.height = hgt;
        probe_layouts_and_samples(prober, h);
        if (!h.samples.empty()) break;
        h.layouts.clear();
    }
    if (h.samples.empty()) return h;
    probe_parts_and_levels(prober, h);
    probe_inks_and_views(prober, h);
    probe_alpha(prober, h);
    return h;
}

// What each extension's writer makes of every layout: the size of its file and what reads back (the
// bytes themselves hold the time of writing). Extensions whose files are the same so share a writer.
std::string writer_signature(Prober& prober, const Holdings& h, const std::string& extension)
{
    Holdings other = h;
    other.extension = extension;
    std::string signature;
    const auto add = [&](Layout l, const Sample& s) {
        if (aborts_on(h, channels_of(l).size())) return;
        const std::string path = prober.next_path(other);
        if (write_probe(other, path, probe_file(other, l, s))) {
            const Read_Back r = read_probe(path);
            signature.append(std::to_string(fs::file_size(path)))
                .append(" ")
                .append(std::to_string(r.parts.size()));
            for (const OIIO::ImageSpec& spec : r.parts)
                signature.append(spec.serialize(OIIO::ImageSpec::SerialText, OIIO::ImageSpec::SerialBrief));
            for (const double v : r.values)
                signature.append(" ").append(std::to_string(v));
        }
        signature += '|';
        fs::remove(path);
    };
    for (const Layout l : h.layouts)
        add(l, h.first_sample());
    return signature;
}

// The writers of one format the library writes: its first extension's, and each other extension's
// whose files differ.
std::vector<Holdings> probe_writers(const fs::path& folder, const std::string& format)
{
    Prober prober(folder);
    const std::vector<std::string> extensions = library_extensions(format);
    if (extensions.empty()) return {};
    const Holdings first = probe(prober, format, extensions[0], false);
    if (first.samples.empty()) return {};
    std::vector<Holdings> writers = {first};
    std::vector<std::string> signatures = {writer_signature(prober, first, extensions[0])};
    for (size_t e = 1; e < extensions.size(); ++e) {
        const std::string signature = writer_signature(prober, first, extensions[e]);
        if (std::find(signatures.begin(), signatures.end(), signature) != signatures.end()) continue;
        signatures.push_back(signature);
        if (Holdings other = probe(prober, format, extensions[e], false); !other.samples.empty())
            writers.push_back(other);
    }
    return writers;
}

} // namespace

std::vector<Holdings> probe_all(const fs::path& folder)
{
    // A format at a time, the formats at once (on threads of their own, each in a folder of its own):
    // the JPEG 2000 encoder takes a second or more.
    std::vector<std::future<std::vector<Holdings>>> probes;
    for (const std::string& format : library_formats("output_format_list"))
        if (listed(kv_render_reads(), format) || listed(kv_render_writes(), format))
            probes.push_back(std::async(std::launch::async, probe_writers, folder / format, format));
    const std::vector<std::string> readers = library_formats("input_format_list");
    for (const auto& [format, extension] : hand_made_formats())
        if (listed(readers, format) && listed(kv_render_reads(), format))
            probes.push_back(
                std::async(std::launch::async, [&folder, format = format, extension = extension] {
                    Prober prober(folder / format);
                    Holdings h = probe(prober, format, extension, true);
                    return h.samples.empty() ? std::vector<Holdings>{} : std::vector<Holdings>{h};
                }));
    std::vector<Holdings> all;
    for (auto& p : probes)
        for (Holdings& h : p.get())
            all.push_back(std::move(h));
    return all;
}

} // namespace kv::test
