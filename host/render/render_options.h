#pragma once
// The kv-render command line: its usage text, and the options parsed from it. Parsing checks each
// option's form and range only; whether files, clips and parameters exist is for the run to find out.
// A malformed or contradictory command line is reported as a Usage_Error (an empty text: --help).

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image_buffer.h"
#include "image_io.h"

namespace kv::render {

// The text --help prints, and a malformed command line shows after its message.
extern const char* const usage_text;

// A parameter edit from the command line, kept in the order given.
struct Edit {
    bool press = false; // --press NAME, else --set NAME=VALUE
    std::string name;
    std::string value;
};

// The command line as parsed, with the defaults of what it leaves out.
struct Options {
    std::string plugin;
    bool list = false;
    std::string input;
    std::vector<std::pair<std::string, std::string>> clips;
    std::string output;
    std::vector<Edit> edits;
    host::Pixel_Depth depth = host::Pixel_Depth::f32;
    double scale = 1.0;
    int threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    long long max_image_bytes = 4LL << 30;
    std::optional<std::string> host_name = std::string("org.korvane.kv-render");
    std::string context;
    double time = 0;
    bool straight_alpha = false;
    std::optional<Channel_Format> output_format;
    bool overwrite_input = false;
    bool quiet = false;
    int plugin_index = 0;
};

// A command line that cannot run: its message (empty for --help), and whether the usage text follows.
struct Usage_Error {
    std::string text;
    bool show_usage = true; // false when the options are well formed but do not go together
};

// The options of `args` (the words after the program name); throws Usage_Error.
Options parse_options(const std::vector<std::string>& args);

} // namespace kv::render
