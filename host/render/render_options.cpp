/*
 * Turns the words after the program name into an Options value, checking each option's form and
 * range as it is read and throwing Usage_Error at the first problem. parse_options walks the words
 * once: a "--name=value" word is split at its first '=', and otherwise an option takes the next
 * word as its value. Single-valued options keep the last value given, while --clip, --set and
 * --press accumulate in command-line order. After the walk it checks that a plug-in and, unless
 * listing, an output were named. It also refuses a Source clip given both by -i and by --clip,
 * without the usage text.
 */
#include "render_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv::render {

const char* const usage_text =
    "usage: kv-render PLUGIN [options]\n"
    "  PLUGIN                 a plug-in binary, a NAME.ofx.bundle folder, or a bundle name searched in\n"
    "                         OFX_PLUGIN_PATH and /usr/OFX/Plugins\n"
    "  --list                 list the plug-in's clips and parameters and exit\n"
    "  -i, --input FILE[@PART][:CH]\n"
    "                         image for the \"Source\" clip\n"
    "  --clip NAME=FILE[@PART][:CH]\n"
    "                         image for another input clip, e.g. --clip Depth=depth.png. A file name may\n"
    "                         end in the channels to take: --clip Depth=shot.exr:Z reads channel Z as\n"
    "                         grey; two names are grey and alpha, three colour, four colour and alpha\n"
    "                         (e.g. :R,G,B,A). Without them, the file's colour is read, and alpha\n"
    "                         when a channel is marked or named so (else the image is opaque); a file\n"
    "                         of inks (a separated TIFF: ink0, ink1 ...) only by channels named. A\n"
    "                         file of several parts (OpenEXR parts, TIFF pages) is read at its first\n"
    "                         part, or the first that holds every channel named; @PART picks one by\n"
    "                         name or number from 0 (shot.exr@depth:Z, pages.tif@1)\n"
    "  -o, --output FILE      output image; the format follows the extension (png, tif, exr, ...). It\n"
    "                         gets the Source's display window, and the rendered region as its data\n"
    "                         window where the format has one; the Source's channels (grey, colour,\n"
    "                         alpha, and others such as Z copied through), metadata, compression and\n"
    "                         tiles as far as the format holds them. Every change is said\n"
    "  -d, --output-format uint8|uint16|half|float\n"
    "                         channel format of every output channel (default: each Source channel's,\n"
    "                         else that of --depth). A file format that cannot hold it gets the nearest\n"
    "                         one it can, with a warning when that holds less (a PNG holds at most\n"
    "                         uint16, 0 .. 1)\n"
    "  --overwrite-input      allow -o to name an input file (otherwise refused)\n"
    "  --set NAME=VALUE       set a parameter by unique name or label: numbers, true/false, a choice by\n"
    "                         index or option text, colours r,g,b[,a], points x,y (full-size pixels\n"
    "                         from the bottom-left corner; fractions under Fusion or Resolve host\n"
    "                         names). Values are loaded as a saved project's are, except points: a\n"
    "                         point is moved as a user drags it, so the plug-in reacts (e.g. picks a\n"
    "                         focal distance under it)\n"
    "  --press NAME           press a button parameter\n"
    "                         Point moves and presses run in the order given, after the plug-in\n"
    "                         instance exists with every clip connected, before the render; the\n"
    "                         parameters the plug-in changes in response are printed\n"
    "  --depth 8|16|float     processing depth (default float); 8 and 16 bits hold 0 .. 1, and\n"
    "                         input values beyond are clipped, with a warning\n"
    "  --scale S              render scale, 0 < S <= 1 (default 1)\n"
    "  --threads N            CPU count reported to the plug-in, to cap the cores a render takes\n"
    "                         (default: this machine's)\n"
    "  --max-image-memory SIZE  most memory the images may take: inputs as read (and what reading\n"
    "                         them takes), their copies at the processing depth and the output; bytes\n"
    "                         or with K, M, G, T (default 4G)\n"
    "  --host NAME            host name reported to the plug-in (default org.korvane.kv-render)\n"
    "  --no-host-name         report no host name\n"
    "  --context filter|general  context to run in (default filter)\n"
    "  --time T               frame to render (default 0)\n"
    "  --unpremultiplied      treat every image file as holding straight alpha: premultiply on reading,\n"
    "                         divide on writing. By default this is done only for file formats that\n"
    "                         store straight alpha (PNG, Targa; TIFF when the file says\n"
    "                         so); OpenEXR and other premultiplied files are taken as they are\n"
    "  --quiet                no progress line on a terminal\n"
    "  --plugin-index N       which plug-in of a binary with several (default 0)\n"
    "exit codes: 0 rendered, 1 the plug-in failed, 2 bad command line or input, 3 the output could not\n"
    "be written (the target is then left as it was, with no temporary file), as when a file-size limit\n"
    "(ulimit -f) or a full disk stops the write; on SIGINT, SIGTERM or SIGHUP (a closed terminal) the\n"
    "signal's status, the target left as it was and no file left behind\n";

namespace {

// Splits at the first '=', so the value may itself hold '=': "Depth=a=b.png" gives "Depth" and
// "a=b.png". A missing '=' or an empty name ("=x") throws, while an empty value ("Depth=") is
// accepted.
std::pair<std::string, std::string> split_assignment(const std::string& option, const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw Usage_Error{option + " expects NAME=VALUE, got '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// strtod must consume the whole text, and it also takes forms such as "1e3" or leading blanks.
// Empty text is refused explicitly, since strtod would stop at its terminating '\0' and seem to
// succeed. Infinities and NaN are refused by isfinite.
double parse_number(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw Usage_Error{option + " expects a number, got '" + text + "'"};
    return v;
}

// "4.0" is accepted as 4 and "4.5" is refused. The range is checked on the double before the cast,
// so the cast cannot overflow.
int parse_count(const std::string& option, const std::string& text, int lowest, int highest)
{
    const double n = parse_number(option, text);
    if (n < lowest || n > highest || n != std::floor(n))
        throw Usage_Error{option + " expects a whole number from " + std::to_string(lowest) + " to " +
                          std::to_string(highest) + ", got '" + text + "'"};
    return static_cast<int>(n);
}

// A byte count: a number with an optional binary unit K, M, G or T (KiB, MB ... are read alike).
long long parse_size(const std::string& option, const std::string& text)
{
    // For example, "512MiB" is read as 512 with the unit "MiB", loses "iB" and gives 512 × 1024² =
    // 536870912 bytes; "1.5G" gives 1610612736, and fractions of a byte are cut off by the cast.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    std::string unit = end ? end : "";
    // Only one suffix is stripped, and "iB" is tried first so that "MiB" becomes "M". The length
    // test keeps a bare "B" whole, and it then passes as a unit with factor 1.
    for (const char* tail : {"iB", "B"})
        if (unit.size() > std::strlen(tail) &&
            unit.compare(unit.size() - std::strlen(tail), std::string::npos, tail) == 0) {
            unit.resize(unit.size() - std::strlen(tail));
            break;
        }
    double factor = 1;
    if (unit == "K" || unit == "k")
        factor = 1024.0;
    else if (unit == "M" || unit == "m")
        factor = 1024.0 * 1024;
    else if (unit == "G" || unit == "g")
        factor = 1024.0 * 1024 * 1024;
    else if (unit == "T" || unit == "t")
        factor = 1024.0 * 1024 * 1024 * 1024;
    else if (!unit.empty() && unit != "B")
        throw Usage_Error{option + " expects a size such as 512M or 8G, got '" + text + "'"};
    const double bytes = v * factor;
    // A text with no digits leaves `end` at its start. !(bytes >= 1) also refuses negatives and
    // NaN. The 9e18 cap keeps the cast below the largest long long.
    if (end == text.c_str() || !std::isfinite(bytes) || !(bytes >= 1) || bytes > 9.0e18)
        throw Usage_Error{option + " expects a size such as 512M or 8G, got '" + text + "'"};
    return static_cast<long long>(bytes);
}

} // namespace

Options parse_options(const std::vector<std::string>& args)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool has_value = false;
        // Only words starting with "--" are split, so "-i=x" stays one word and is then refused as
        // an unknown option. "--set=a=b" becomes the option "--set" with the value "a=b".
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            has_value = true;
        }
        // Without an inline value, this consumes the following word and advances `i`, so the loop
        // does not read that word as an option. The word is taken as it is, even when it starts
        // with '-'.
        auto next = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= args.size()) throw Usage_Error{a + " needs a value"};
            return args[++i];
        };
        // Help is reported as a Usage_Error with empty text, which stops parsing at once, whatever
        // else follows.
        if (a == "-h" || a == "--help")
            throw Usage_Error{""};
        else if (a == "--list")
            o.list = true;
        else if (a == "-i" || a == "--input")
            o.input = next();
        else if (a == "--clip")
            o.clips.push_back(split_assignment(a, next()));
        else if (a == "-o" || a == "--output")
            o.output = next();
        else if (a == "--set") {
            // A --set edit keeps its value as text; whether the name and value fit a parameter is
            // decided by the run.
            const auto [name, text] = split_assignment(a, next());
            o.edits.push_back({false, name, text});
        } else if (a == "--press") {
            const std::string name = next();
            if (name.empty()) throw Usage_Error{"--press expects a button's name"};
            // A press carries no value; an empty name would match no button, so it is refused
            // here.
            o.edits.push_back({true, name, {}});
        } else if (a == "--depth") {
            const std::string d = next();
            // "32" is taken as another name for float.
            if (d == "8")
                o.depth = host::Pixel_Depth::u8;
            else if (d == "16")
                o.depth = host::Pixel_Depth::u16;
            else if (d == "float" || d == "32")
                o.depth = host::Pixel_Depth::f32;
            else
                throw Usage_Error{"--depth expects 8, 16 or float, got '" + d + "'"};
        } else if (a == "--scale") {
            o.scale = parse_number(a, next());
            // The range is (0, 1]: zero and negatives are refused, and 1 is the full size.
            if (!(o.scale > 0 && o.scale <= 1)) throw Usage_Error{"--scale must lie in (0, 1]"};
        } else if (a == "--threads")
            o.threads = parse_count(a, next(), 1, 4096);
        else if (a == "--max-image-memory")
            o.max_image_bytes = parse_size(a, next());
        else if (a == "--host")
            o.host_name = next();
        else if (a == "--no-host-name")
            o.host_name.reset();
        else if (a == "--context") {
            // The context stays empty when --context is not given.
            o.context = next();
            if (o.context != "filter" && o.context != "general")
                throw Usage_Error{"--context expects filter or general"};
        } else if (a == "--time")
            o.time = parse_number(a, next());
        else if (a == "--unpremultiplied")
            o.straight_alpha = true;
        else if (a == "-d" || a == "--output-format") {
            const std::string f = next();
            Channel_Format format{};
            if (!format_from_name(f, format))
                throw Usage_Error{a + " expects uint8, uint16, half or float, got '" + f + "'"};
            o.output_format = format;
        } else if (a == "--overwrite-input")
            o.overwrite_input = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--plugin-index")
            o.plugin_index = parse_count(a, next(), 0, 1000);
        else if (!a.empty() && a[0] == '-')
            throw Usage_Error{"unknown option '" + a + "'"};
        else if (o.plugin.empty())
            o.plugin = a;
        else
            throw Usage_Error{"unexpected argument '" + a + "'"};
    }
    // These checks run after the loop, so option order does not matter. --list needs no output.
    if (o.plugin.empty()) throw Usage_Error{"no plug-in given"};
    if (!o.list && o.output.empty()) throw Usage_Error{"no output file given (-o FILE)"};
    // Only the pairing of -i with --clip Source is refused here; two --clip Source entries both
    // stay in the list.
    for (const auto& [clip, file] : o.clips)
        if (clip == "Source" && !o.input.empty())
            throw Usage_Error{"the Source clip is given twice, by -i '" + o.input +
                                  "' and by --clip Source='" + file + "'; give one",
                              false};
    return o;
}

} // namespace kv::render
