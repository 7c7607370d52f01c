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
#include "image_io.h"
#include "image_write.h"
#include "memory_plan.h"
#include "ofx_api.h"
#include "pixel_region.h"
#include "plugin.h"
#include "plugin_listing.h"
#include "plugin_log.h"
#include "plugin_status.h"
#include "progress.h"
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
    std::string given; // as the command line names it
    Image_Source source;
    Image_File_Info info;
    std::shared_ptr<host::Image_Buffer> image; // without pixels until they are read
};

// The output's pixels, as the plug-in's region of definition gives them, and the file's.
struct Output_Size {
    long long width = 0;
    long long height = 0;
    int written_width = 0;
    int written_height = 0;
    bool operator==(const Output_Size&) const = default;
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
        : o(options), out(out_stream), progress(shown), host(host_options(options))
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
    Replacing_File target;
    Output_Plan plan;
    std::unique_ptr<host::Instance> instance;
    std::ostringstream loaded; // the values loaded into the instance, said once the inputs are read
    std::vector<User_Edit> user_edits;
    Output_Size planned; // the output the memory plan was made for
    Memory_Plan memory;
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

// Checks every input's file by its content before any of the image library's readers opens one, and
// that no input is the output: an input kv-render does not read is refused before any work.
Step check_inputs(Run& run)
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
    }
    for (const auto& [clip, text] : given) {
        Input in;
        in.given = text;
        in.source = parse_image_source(text);
        in.source.straight_alpha = run.o.straight_alpha;
        if (std::string error; !check_input(in.source, error)) return run.fail(2, error);
        if (same_file(in.source.path, run.o.output) && !run.o.overwrite_input)
            return run.fail(2, "the output '" + run.o.output + "' is the " + clip +
                                   " input: writing it would replace the input; name another output file, "
                                   "or give --overwrite-input to replace it");
        run.inputs.emplace_back(clip, std::move(in));
    }
    return {};
}

// Reads every input's header: bad files, sizes and names are reported before the plug-in does any work.
// Each input's image has its bounds, depth and pixel aspect, but no pixels yet.
Step read_headers(Run& run)
{
    for (auto& [clip, in] : run.inputs) {
        run.progress.phase("reading " + in.source.path);
        std::string error;
        if (!read_image_info(in.source, in.info, error)) return run.fail(2, error);
        in.image = image_without_pixels(in.info);
    }
    run.progress.phase("");
    const host::Clip_Object* source = run.described->clip("Source");
    if (source && !source->props.get_int(kOfxImageClipPropOptional) && !run.input("Source"))
        return run.fail(2, "no input image for the Source clip (-i FILE)");
    return {};
}

// Another size or pixel aspect than the Source's is rendered as the plug-in takes it, but seldom meant.
void warn_of_other_sizes(Run& run)
{
    const Input* source_input = run.input("Source");
    if (!source_input) return;
    for (const auto& [clip, in] : run.inputs) {
        if (clip == "Source") continue;
        const File_Window& a = in.info.display;
        const File_Window& b = source_input->info.display;
        const std::string images = "the " + clip + " image '" + in.source.path + "' ";
        const std::string source_image = ", the Source image '" + source_input->source.path + "' ";
        if (a.width != b.width || a.height != b.height)
            run.progress.say("kv-render: warning: " + images + "is " + dimensions(a.width, a.height) +
                             source_image + dimensions(b.width, b.height) + "; rendering them as they are\n");
        const double aspect = in.info.pixel_aspect, source_aspect = source_input->info.pixel_aspect;
        if (aspect != source_aspect)
            run.progress.say("kv-render: warning: " + images + "has pixel aspect " + number_text(aspect) +
                             source_image + number_text(source_aspect) + "; rendering them as they are\n");
    }
}

// Reads every input's pixels as the memory plan says, and connects them to the instance in place of
// their images without pixels.
Step read_pixels(Run& run)
{
    for (size_t i = 0; i < run.inputs.size(); ++i) {
        auto& [clip, in] = run.inputs[i];
        const Band_Reading& how = run.memory.inputs[i];
        const std::string& file = in.source.path;
        const std::string& text = in.given;
        run.progress.phase("reading " + file);
        // OpenEXR's codec holds chunks for each thread of its own: fewer threads read the same file in less.
        if (how.codec_threads < how.most_threads)
            run.progress.print(run.out, "'" + file + "' is read on " +
                                            (how.codec_threads == 0 ? std::string("none")
                                                                    : std::to_string(how.codec_threads)) +
                                            " of OpenEXR's " + std::to_string(how.most_threads) +
                                            " threads: each holds chunks of the file, and more would not fit "
                                            "the image memory\n");
        std::string error;
        in.image = read_image(in.source, in.info, how, error);
        if (!in.image) return run.fail(2, error);
        const std::string part = in.info.parts.size() > 1 ? ", " + part_text(in.info, in.info.part) + " of " +
                                                                std::to_string(in.info.parts.size())
                                                          : std::string();
        const std::string aspect =
            in.info.pixel_aspect != 1 ? ", pixel aspect " + number_text(in.info.pixel_aspect) : std::string();
        run.progress.print(run.out, "input " + clip + ": " + text + " (" + in.info.format + ", " +
                                        in.info.stored + ", " + size_text(*in.image) + aspect + part + ")\n");
        if (const std::string clipped = clipping_text(*in.image, file, run.o.depth); !clipped.empty())
            run.progress.say("kv-render: warning: " + clipped + "\n");
        run.instance->connect(clip, in.image);
    }
    run.progress.phase("");
    warn_of_other_sizes(run);
    run.progress.print(run.out, run.loaded.str());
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
    if (const Input* source = run.input("Source")) request.source = &source->source;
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
// it is created. The clips' images have no pixels yet: the plug-in creates the instance and answers its
// region from their bounds alone (a fetch fails). Point moves and presses are kept for after.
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
    if (std::string error; !load_values(run.instance->effect(), run.o.edits, point_aspect(run),
                                        run.user_edits, run.loaded, error))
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

// The output's size for an image of `width` x `height` pixels: its own, and the file's.
Output_Size output_size(const Run& run, long long width, long long height)
{
    const File_Window written = written_window(
        run.plan, {0, 0, static_cast<int>(width), static_cast<int>(height)}, output_display(run));
    return {width, height, written.width, written.height};
}

// The output's size, as the plug-in answers its region (where it fails to, the region the host gives
// by default: the Source's); refused where it reaches beyond the coordinates a render reaches (it would
// be cut short there).
Step find_output_size(Run& run, Output_Size& size)
{
    const double scale = run.o.scale;
    OfxRectD rod{0, 0, 0, 0};
    run.instance->region_of_definition(run.o.time, {scale, scale}, rod);
    const double limit = host::render_coordinate_limit;
    const OfxRectD p = host::covering_pixels(rod, {scale, scale}, run.instance->output_pixel_aspect());
    for (const double v : {p.x1, p.y1, p.x2, p.y2})
        if (!(v >= -limit && v <= limit)) {
            std::ostringstream region;
            region << std::setprecision(12) << "(" << p.x1 << ", " << p.y1 << ") to (" << p.x2 << ", " << p.y2
                   << ")";
            return run.fail(2, "cannot render: the plug-in's output region " + region.str() +
                                   " reaches beyond " + std::to_string(host::render_coordinate_limit) +
                                   " pixels (2^20) from the corner of the display window, the most "
                                   "kv-render renders");
        }
    auto pixels = [&](double from, double to) {
        const double span = to - from;
        return std::isfinite(span) ? std::clamp(span, 0.0, double(1 << 21)) : 0.0;
    };
    size = output_size(run, static_cast<long long>(pixels(p.x1, p.x2)),
                       static_cast<long long>(pixels(p.y1, p.y2)));
    return {};
}

// Plans the run's image memory for an output of `size`: every input's reading, the images held, the
// output and its writing. A run that does not fit is refused.
Step plan_memory_for(Run& run, const Output_Size& size)
{
    Memory_Request request;
    request.limit = run.o.max_image_bytes;
    request.processing = run.o.depth;
    for (const auto& [clip, in] : run.inputs)
        request.inputs.emplace_back(in.source.path, &in.info);
    request.output = &run.plan;
    request.output_width = size.width;
    request.output_height = size.height;
    request.written_width = size.written_width;
    request.written_height = size.written_height;
    if (const std::string over = plan_memory(request, run.memory); !over.empty()) return run.fail(2, over);
    run.planned = size;
    return {};
}

// Once the plug-in has answered its region, the whole run is planned, before any pixel is read.
Step plan_run_memory(Run& run)
{
    Output_Size size;
    if (Step end = find_output_size(run, size)) return end;
    return plan_memory_for(run, size);
}

Step render(Run& run)
{
    // The user's edits may have changed the region: the plan is made again for it, before the render.
    Output_Size size;
    if (Step end = find_output_size(run, size)) return end;
    if (size != run.planned)
        if (Step end = plan_memory_for(run, size)) return end;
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
    // An output of another size than its region said is planned again.
    if (const Output_Size size = output_size(run, run.output->width(), run.output->height());
        size != run.planned)
        if (Step end = plan_memory_for(run, size)) return end;
    run.progress.phase("writing " + path);
    std::string error;
    Write_Report report;
    const bool done = write_image(run.target, run.plan, *run.output, output_display(run), run.memory.writing,
                                  report, error);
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
    for (Step (*phase)(Run&) : {check_inputs, reserve_output, read_headers, create_instance, plan_run_memory,
                                read_pixels, apply_user_edits, render, write_output})
        if (Step end = phase(run)) return *end;
    return 0;
}

} // namespace kv::render
