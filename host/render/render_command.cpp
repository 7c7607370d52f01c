#include "render_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

#include "bundle_path.h"
#include "image_budget.h"
#include "image_io.h"
#include "image_write.h"
#include "ofx_api.h"
#include "pixel_region.h"
#include "plugin.h"
#include "plugin_listing.h"
#include "plugin_log.h"
#include "plugin_status.h"
#include "progress.h"
#include "refused_formats.h"
#include "render_options.h"
#include "render_text.h"
#include "replacing_file.h"
#include "user_edits.h"

namespace kv::render {
namespace {

std::string context_string(const std::string& short_name)
{
    return short_name == "general" ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter;
}

bool supports(const host::Effect& descriptor, const std::string& context)
{
    for (const auto& c : descriptor.props.find(kOfxImageEffectPropSupportedContexts)->strings)
        if (c == context) return true;
    return false;
}

// What converting `image` (read from `file`) to the processing depth clips, or empty: an integer depth
// holds only 0 .. 1, and the effect never sees what lay beyond.
std::string clipping_text(const host::Image_Buffer& image, const std::string& file, host::Pixel_Depth depth)
{
    const host::Clipped_Values c = host::clipped_values(image, depth);
    if (c.above + c.below == 0) return {};
    std::string text = "processing at " + depth_name(depth) +
                       " holds 0 .. 1: " + std::to_string(c.above ? c.above : c.below) + " values of '" +
                       file + "' ";
    if (c.above) text += "above 1 (up to " + number_text(c.highest) + ")" + (c.below ? " and " : "");
    if (c.above && c.below) text += std::to_string(c.below) + " ";
    if (c.below) text += "below 0 (down to " + number_text(c.lowest) + ")";
    return text + " are clipped before the effect sees them";
}

// An input clip's image and what its file said about it.
struct Input {
    Image_Source source;
    Image_File_Info info;
    std::shared_ptr<host::Image_Buffer> image;
};

host::Host_Options host_options(const Options& o)
{
    host::Host_Options options;
    options.name = o.host_name;
    options.label = "kv-render";
    options.cpu_count = o.threads;
    return options;
}

// What a run holds as it goes from phase to phase. Every message to standard error goes through
// `progress`, which keeps them apart from the progress line.
struct Run {
    Run(const Options& options, std::ostream& out_stream, Progress& shown)
        : o(options),
          out(out_stream),
          progress(shown),
          host(host_options(options)),
          budget(options.max_image_bytes, options.depth)
    {}

    const Options& o;
    std::ostream& out;
    Progress& progress;
    host::Host host;
    const Plugin_Log_Watch log;
    std::unique_ptr<host::Plugin> plugin;
    std::string context;
    const host::Effect* described = nullptr;
    std::vector<std::pair<std::string, Input>> inputs; // in command-line order, Source first
    Image_Budget budget;
    Replacing_File target;
    Output_Plan plan;
    std::unique_ptr<host::Instance> instance;
    std::vector<User_Edit> user_edits;
    std::shared_ptr<host::Image_Buffer> output;
    double render_ms = 0;

    int fail(int code, const std::string& text)
    {
        progress.say("kv-render: " + text + "\n");
        return code;
    }
    // Reports a failed action: the status and what it likely means, the plug-in's last log line or
    // message, then every line it logged and every message it posted during this run.
    int plugin_failed(const std::string& what, OfxStatus status);
    const Input* input(const std::string& clip) const
    {
        for (const auto& [name, in] : inputs)
            if (name == clip) return &in;
        return nullptr;
    }
};

int Run::plugin_failed(const std::string& what, OfxStatus status)
{
    const std::vector<std::string> lines = log.new_lines();
    const std::vector<host::Host_Message> messages = host.messages();
    std::ostringstream err;
    err << "kv-render: " << what << " failed: " << status_name(status) << ", " << status_meaning(status);
    if (!lines.empty())
        err << "; last log line: " << lines.back();
    else if (!messages.empty())
        err << "; last message: " << messages.back().text;
    err << "\n";
    for (const auto& line : lines)
        err << "  log " << line << "\n";
    for (const auto& m : messages)
        err << "  message " << m.type << ": " << m.text << "\n";
    if (lines.empty())
        err << "  (the plug-in logged nothing: it writes its log only into a file that exists in "
            << log.folder() << "/, such as zonaris_ofx.log or nebulite_ofx.log)\n";
    progress.say(err.str());
    return 1;
}

// An exit code ends the run; nothing goes on to the next phase.
using Step = std::optional<int>;

// Finds, loads and describes the plug-in, and picks the context it runs in.
Step load_plugin(Run& run)
{
    std::string error;
    const char* search = std::getenv("OFX_PLUGIN_PATH");
    const std::string path = host::resolve_plugin(run.o.plugin, search ? search : "", error);
    if (path.empty()) return run.fail(2, error);
    run.plugin = host::Plugin::open(run.host, path, run.o.plugin_index, error);
    if (!run.plugin) return run.fail(2, error);
    if (OfxStatus s = run.plugin->load(); s != kOfxStatOK && s != kOfxStatReplyDefault)
        return run.plugin_failed("loading the plug-in", s);
    if (OfxStatus s = run.plugin->describe(); s != kOfxStatOK) return run.plugin_failed("describe", s);
    run.context = context_string(run.o.context.empty() ? "filter" : run.o.context);
    if (!supports(run.plugin->descriptor(), run.context)) {
        if (!run.o.context.empty())
            return run.fail(2, "the plug-in does not support the " + run.o.context + " context");
        run.context = kOfxImageEffectContextGeneral;
    }
    if (OfxStatus s = run.plugin->describe_in_context(run.context); s != kOfxStatOK)
        return run.plugin_failed("describe in context", s);
    run.described = run.plugin->context_descriptor(run.context);
    return {};
}

// Whether two paths name one file (both exist and are the same file).
bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Reads every input: bad files, sizes and names are reported before the plug-in does any work.
Step read_inputs(Run& run)
{
    std::vector<std::pair<std::string, std::string>> given = run.o.clips;
    if (!run.o.input.empty()) given.insert(given.begin(), {"Source", run.o.input});
    for (const auto& [clip, text] : given) {
        const host::Clip_Object* c = run.described->clip(clip);
        if (!c || c->is_output()) {
            std::vector<std::string> names;
            for (const auto& x : run.described->clips)
                if (!x->is_output()) names.push_back(x->name);
            return run.fail(2, "unknown clip '" + clip + "'; the plug-in's input clips are: " + join(names));
        }
        Input in;
        in.source = parse_image_source(text);
        in.source.straight_alpha = run.o.straight_alpha;
        if (const std::string refused = refused_input_format(in.source.path); !refused.empty())
            return run.fail(2, "cannot read '" + in.source.path + "': " + refused);
        if (same_file(in.source.path, run.o.output) && !run.o.overwrite_input)
            return run.fail(2, "the output '" + run.o.output + "' is the " + clip +
                                   " input: writing it would replace the input; name another output file, "
                                   "or give --overwrite-input to replace it");
    }
    for (const auto& [clip, text] : given) {
        Input in;
        in.source = parse_image_source(text);
        in.source.straight_alpha = run.o.straight_alpha;
        const std::string& file = in.source.path;
        run.progress.phase("reading " + file);
        std::string error;
        if (!read_image_info(in.source, in.info, error)) return run.fail(2, error);
        // OpenEXR's codec holds chunks for each thread of its own: fewer threads, where the image memory
        // asks for it, read the same file in less.
        const int codec_threads = in.info.codec_threads;
        std::string over = run.budget.add_input(in.info);
        while (!over.empty() && read_on_fewer_threads(in.info))
            over = run.budget.add_input(in.info);
        if (!over.empty()) return run.fail(2, "cannot read '" + file + "': " + over);
        if (in.info.codec_threads < codec_threads)
            run.out << "'" << file << "' is read on "
                    << (in.info.codec_threads == 0 ? std::string("none")
                                                   : std::to_string(in.info.codec_threads))
                    << " of OpenEXR's " << codec_threads
                    << " threads: each holds chunks of the file, and more would not fit the "
                    << "image memory\n";
        in.image = read_image(in.source, in.info, error);
        if (!in.image) return run.fail(2, error);
        const std::string part = in.info.parts.size() > 1 ? ", " + part_text(in.info, in.info.part) + " of " +
                                                                std::to_string(in.info.parts.size())
                                                          : std::string();
        const std::string aspect =
            in.info.pixel_aspect != 1 ? ", pixel aspect " + number_text(in.info.pixel_aspect) : std::string();
        run.progress.print(run.out, "input " + clip + ": " + text + " (" + in.info.format + ", " +
                                        format_name(in.info.stored) + ", " + size_text(*in.image) + aspect +
                                        part + ")\n");
        if (const std::string clipped = clipping_text(*in.image, file, run.o.depth); !clipped.empty())
            run.progress.say("kv-render: warning: " + clipped + "\n");
        run.inputs.emplace_back(clip, std::move(in));
    }
    run.progress.phase("");
    const host::Clip_Object* source = run.described->clip("Source");
    const Input* source_input = run.input("Source");
    if (source && !source->props.get_int(kOfxImageClipPropOptional) && !source_input)
        return run.fail(2, "no input image for the Source clip (-i FILE)");
    // Another size or pixel aspect than the Source's is rendered as the plug-in takes it, but seldom
    // meant.
    if (source_input)
        for (const auto& [clip, in] : run.inputs) {
            if (clip == "Source") continue;
            const File_Window& a = in.info.display;
            const File_Window& b = source_input->info.display;
            const std::string images = "the " + clip + " image '" + in.source.path + "' ";
            const std::string source_image = ", the Source image '" + source_input->source.path + "' ";
            if (a.width != b.width || a.height != b.height)
                run.progress.say("kv-render: warning: " + images + "is " + dimensions(a.width, a.height) +
                                 source_image + dimensions(b.width, b.height) +
                                 "; rendering them as they are\n");
            const double aspect = in.info.pixel_aspect, source_aspect = source_input->info.pixel_aspect;
            if (aspect != source_aspect)
                run.progress.say("kv-render: warning: " + images + "has pixel aspect " + number_text(aspect) +
                                 source_image + number_text(source_aspect) +
                                 "; rendering them as they are\n");
        }
    return {};
}

// Each line as a warning on standard error.
void warn(Run& run, const std::vector<std::string>& warnings)
{
    for (const std::string& w : warnings)
        run.progress.say("kv-render: warning: " + w + "\n");
}

// Claims the output's temporary file and plans what it will hold before any input is read, so that an
// output that cannot be written, or one that will lose something, is reported at once.
Step reserve_output(Run& run)
{
    const std::string& path = run.o.output;
    if (const std::string problem = output_problem(path); !problem.empty())
        return run.fail(2, "cannot write '" + path + "': " + problem);
    std::string why;
    if (!run.target.create(path, why)) return run.fail(3, "cannot write '" + path + "': " + why);
    Output_Request request;
    Image_Source source;
    if (const std::string text = source_text(run.o); !text.empty()) {
        source = parse_image_source(text);
        source.straight_alpha = run.o.straight_alpha;
        request.source = &source;
    }
    request.asked = run.o.output_format;
    request.without_source = format_of(run.o.depth);
    request.straight_alpha = run.o.straight_alpha;
    request.scale = run.o.scale;
    bool source_failed = false;
    // A Source that cannot be opened is reported by its reading.
    if (!plan_output(path, request, run.plan, source_failed, why)) {
        if (!source_failed) return run.fail(2, "cannot write '" + path + "': " + why);
        return {};
    }
    for (const std::string& note : run.plan.notes)
        run.out << note << "\n";
    warn(run, run.plan.warnings);
    return {};
}

// What writing the output takes, counted before the render at the width of the file's rows for the
// Source's pixels (the display window's, in a format that holds none of its own).
Step count_write_memory(Run& run)
{
    const Image_File_Info& source = run.plan.source_info;
    const int width = written_window(run.plan, source.data, source.display).width;
    if (const std::string over = run.budget.add_writing(run.plan, width); !over.empty())
        return run.fail(2, "cannot write '" + run.o.output + "': " + over);
    return {};
}

// The canonical width of a pixel of a point given on the command line: the Source's pixel aspect. Under
// a Fusion or DaVinci Resolve host name the plug-ins take points as fractions of the frame, which no
// aspect changes.
double point_aspect(const Run& run)
{
    const Input* source = run.input("Source");
    const std::optional<std::string>& name = run.o.host_name;
    const bool fractions = run.host.is_fusion() || (name && name->starts_with("DaVinciResolve"));
    return source && !fractions ? source->info.pixel_aspect : 1.0;
}

// Creates the instance as a host loads it from a saved project: clips connected and values set before
// it is created. Point moves and presses are kept for after.
Step create_instance(Run& run)
{
    run.instance = std::make_unique<host::Instance>(*run.plugin, *run.described);
    // The project is the Source's display window, of which its data window may be a part, in canonical
    // units: a pixel is its aspect wide.
    if (const Input* source = run.input("Source")) {
        const double aspect = source->info.pixel_aspect;
        run.instance->set_project_size(source->info.display.width * aspect, source->info.display.height);
        run.instance->effect().props.set_double(kOfxImageEffectPropProjectPixelAspectRatio, aspect);
    }
    for (const auto& [name, in] : run.inputs)
        run.instance->connect(name, in.image);
    run.instance->set_depth(run.o.depth);
    if (std::string error;
        !load_values(run.instance->effect(), run.o.edits, point_aspect(run), run.user_edits, run.out, error))
        return run.fail(2, error);
    if (OfxStatus s = run.instance->create(); s != kOfxStatOK)
        return run.plugin_failed("creating the instance", s);
    return {};
}

// Carries out the point moves and presses in command-line order, as a user's edits.
Step apply_user_edits(Run& run)
{
    std::string failed;
    if (OfxStatus s = make_user_edits(*run.instance, run.user_edits, run.o.time, run.o.scale,
                                      point_aspect(run), run.out, failed);
        s != kOfxStatOK)
        return run.plugin_failed(failed, s);
    return {};
}

// The output's size is known once the plug-in answers its region; it must fit the image memory left,
// and the coordinates a render reaches (it would be cut short there).
Step check_output_memory(Run& run)
{
    const double scale = run.o.scale;
    OfxRectD rod{0, 0, 0, 0};
    if (OfxStatus s = run.instance->region_of_definition(run.o.time, {scale, scale}, rod);
        s == kOfxStatOK || s == kOfxStatReplyDefault) {
        const double limit = host::render_coordinate_limit;
        const OfxRectD p = host::covering_pixels(rod, {scale, scale}, run.instance->output_pixel_aspect());
        for (const double v : {p.x1, p.y1, p.x2, p.y2})
            if (!(v >= -limit && v <= limit)) {
                std::ostringstream region;
                region << std::setprecision(12) << "(" << p.x1 << ", " << p.y1 << ") to (" << p.x2 << ", "
                       << p.y2 << ")";
                return run.fail(2, "cannot render: the plug-in's output region " + region.str() +
                                       " reaches beyond " + std::to_string(host::render_coordinate_limit) +
                                       " pixels (2^20) from the corner of the display window, the most "
                                       "kv-render renders");
            }
        auto pixels = [&](double from, double to) {
            const double span = to - from;
            return std::isfinite(span) ? std::clamp(span, 0.0, double(1 << 21)) : 0.0;
        };
        const auto w = static_cast<long long>(pixels(p.x1, p.x2)),
                   h = static_cast<long long>(pixels(p.y1, p.y2));
        if (const std::string over = run.budget.add_output(w, h); !over.empty())
            return run.fail(2, "cannot render: " + over);
    }
    return {};
}

Step render(Run& run)
{
    host::Render_Request request;
    request.time = run.o.time;
    request.render_scale = {run.o.scale, run.o.scale};
    request.depth = run.o.depth;
    run.progress.phase("rendering");
    const auto start = std::chrono::steady_clock::now();
    const OfxStatus status = run.instance->render(request, run.output);
    run.render_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.progress.phase("");
    if (status != kOfxStatOK || !run.output) return run.plugin_failed("render", status);
    for (const auto& v : run.host.violations())
        run.progress.say("kv-render: warning: the plug-in broke a host rule: " + v + "\n");
    return {};
}

// The Source's display window at the render scale; none without a Source.
File_Window output_display(const Run& run)
{
    const Input* source = run.input("Source");
    if (!source) return {};
    const File_Window& d = source->info.display;
    const double s = run.o.scale;
    const int x = static_cast<int>(std::floor(d.x * s)), y = static_cast<int>(std::floor(d.y * s));
    return {x, y, static_cast<int>(std::ceil((d.x + d.width) * s)) - x,
            static_cast<int>(std::ceil((d.y + d.height) * s)) - y};
}

// "R, G, B, A half; Z float": the channels written, by format.
std::string channels_text(const std::vector<Output_Channel>& channels)
{
    std::string text;
    for (size_t i = 0; i < channels.size();) {
        std::vector<Output_Channel> same;
        for (; i < channels.size() && (same.empty() || channels[i].type == same[0].type); ++i)
            same.push_back(channels[i]);
        text += (text.empty() ? "" : "; ") + channel_names_text(same) + " " + same[0].type;
    }
    return text;
}

Step write_output(Run& run)
{
    const std::string& path = run.o.output;
    // A row wider than the Source's, counted before the render, is counted now.
    const File_Window display = output_display(run);
    const int width =
        written_window(run.plan, {0, 0, run.output->width(), run.output->height()}, display).width;
    if (const std::string over = run.budget.add_writing(run.plan, width); !over.empty())
        return run.fail(2, "cannot write '" + path + "': " + over);
    run.progress.phase("writing " + path);
    std::string error;
    Write_Report report;
    const bool done =
        write_image(run.target, run.plan, *run.output, display, run.budget.writing_memory(), report, error);
    run.progress.phase("");
    for (const std::string& note : report.notes)
        run.out << note << "\n";
    warn(run, report.warnings);
    if (!done) return run.fail(3, error);
    std::ostringstream line;
    line << std::fixed << std::setprecision(2) << run.render_ms;
    run.out << "rendered " << run.plugin->ofx().pluginIdentifier << " (" << run.context << ", "
            << host::depth_string(run.o.depth) << ", scale " << run.o.scale << ", " << run.o.threads
            << (run.o.threads == 1 ? " thread" : " threads") << ", host "
            << (run.o.host_name ? *run.o.host_name : std::string("(none)")) << ") -> " << path << " ("
            << size_text(*run.output) << ", " << channels_text(report.channels) << ") in " << line.str()
            << " ms\n";
    return {};
}

} // namespace

int run_render_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool err_is_terminal)
{
    Options o;
    try {
        o = parse_options(args);
    } catch (const Usage_Error& e) {
        if (e.text.empty()) {
            out << usage_text;
            return 0;
        }
        err << "kv-render: " << e.text << "\n"
            << (e.show_usage ? usage_text : "kv-render --help lists the options\n");
        return 2;
    }
    Progress progress(err, err_is_terminal && !o.quiet);
    Run run(o, out, progress);
    if (Step end = load_plugin(run)) return *end;
    if (o.list) {
        list_plugin(*run.plugin, *run.described, out);
        return 0;
    }
    for (Step (*phase)(Run&) : {reserve_output, read_inputs, count_write_memory, create_instance,
                                apply_user_edits, check_output_memory, render, write_output})
        if (Step end = phase(run)) return *end;
    return 0;
}

} // namespace kv::render
