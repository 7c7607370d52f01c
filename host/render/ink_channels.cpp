// Files of inks; see ink_channels.h.
#include "ink_channels.h"

#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format_traits.h"

namespace kv::render {

namespace {

// The value the TIFF reader reports in tiff:PhotometricInterpretation for a file of inks.
constexpr int photometric_separated = 5; // the TIFF tag's value for inks

// Joins the names with ", " in order, giving empty text for no names: {ink0, ink1} gives "ink0,
// ink1".
std::string list_text(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

// As the TIFF reader reports it: another format's file may carry a TIFF's attributes as metadata.
bool is_separated(const OIIO::ImageSpec& spec, const std::string& format)
{
    // Both checks are needed: the format must hold inks by its traits, and the attribute must say
    // separated; a file without the attribute reads as -1 and is taken as light.
    return format_traits(format).holds_inks &&
           spec.get_int_attribute("tiff:PhotometricInterpretation", -1) == photometric_separated;
}

} // namespace

std::vector<std::string> ink_channels(const OIIO::ImageSpec& spec, const std::string& format)
{
    std::vector<std::string> inks;
    // A file of light has no inks, so the list stays empty.
    if (!is_separated(spec, format)) return inks;
    // The library marks the fourth ink of a separated file as alpha: only a channel named so is one.
    for (int c = 0; c < spec.nchannels; ++c)
        if (const std::string name(spec.channel_name(c));
            !OIIO::Strutil::iequals(name, "A") && !OIIO::Strutil::iequals(name, "Alpha"))
            inks.push_back(name);
    return inks;
}

std::string inks_problem(const OIIO::ImageSpec& spec, const std::string& format, const std::string& path)
{
    const std::vector<std::string> inks = ink_channels(spec, format);
    // Returning here also guarantees that inks[0] exists for the example below.
    if (inks.empty()) return {};
    // Three or more inks suggest the first three as colour, fewer suggest the first alone as grey:
    // "shot.tif" with ink0 .. ink3 gives "shot.tif:ink0,ink1,ink2".
    const std::string example =
        path + ":" + (inks.size() >= 3 ? inks[0] + "," + inks[1] + "," + inks[2] : inks[0]);
    return "it holds inks (" + list_text(inks) +
           ") of a separated print, and the effects render light (R, G, B and alpha): name the channels "
           "to render after the file's name, three as colour or one as grey, as in -i '" +
           example + "'";
}

void mark_inks(const std::vector<std::string>& inks, const std::string& format_name, OIIO::ImageSpec& spec)
{
    // The Source's separation describes its own channels.
    if (OIIO::Strutil::iequals(spec.get_string_attribute("oiio:ColorSpace"), "color separated"))
        spec.erase_attribute("oiio:ColorSpace");
    const auto is_ink = [&](const std::string& name) {
        return std::find(inks.begin(), inks.end(), name) != inks.end();
    };
    // Only a three-channel header without alpha, every channel of which is one of the Source's
    // inks, is marked separated, and only for a format that holds inks.
    if (format_traits(format_name).holds_inks && spec.nchannels == 3 && spec.alpha_channel < 0 &&
        std::all_of(spec.channelnames.begin(), spec.channelnames.end(), is_ink))
        spec.attribute("tiff:ColorSpace", "color separated");
}

void say_renamed_inks(const std::vector<std::string>& inks, const OIIO::ImageSpec& back,
                      const std::string& format_name, const std::string& path,
                      std::vector<Output_Channel>& channels, std::vector<std::string>& notes)
{
    std::vector<std::string> from, to;
    // Stops at the shorter of the planned channels and the header read back, so a file that holds
    // fewer channels is not indexed past its end.
    for (size_t c = 0; c < channels.size() && c < static_cast<size_t>(back.nchannels); ++c) {
        const std::string name(back.channel_name(static_cast<int>(c)));
        // Only channels that were inks and that the file names differently are renamed: an ink0
        // read back as R is listed from ink0 to R.
        if (name == channels[c].name || std::find(inks.begin(), inks.end(), channels[c].name) == inks.end())
            continue;
        from.push_back(channels[c].name);
        to.push_back(name);
        channels[c].name = name;
    }
    // The note gives the old names, then the names the file uses, in the same order.
    if (!from.empty())
        notes.push_back(format_name + " files do not keep these ink names: '" + path + "' names " +
                        list_text(from) + " " + list_text(to));
}

} // namespace kv::render
