#pragma once
// The Zonaris plug-in loaded into the in-process host, as a host application would load it, with a
// private home folder that holds the effect's log file.

#include <initializer_list>
#include <memory>
#include <string>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

// The log file the effect appends to; created once per test program in a private home folder.
std::string zonaris_log_path();

// Text appended to the effect's log file since the reader was made.
class Zonaris_Log_Reader {
public:
    Zonaris_Log_Reader();
    std::string text() const;
    // How often `needle` occurs in the text.
    int count(const std::string& needle) const;

private:
    long start_;
};

struct Zonaris_Host {
    explicit Zonaris_Host(host::Host_Options options = {});
    // Load, describe and describe in `context`; false with a test failure when any step fails.
    bool describe(const std::string& context);
    // A created instance of `context` (described first), or null with a test failure.
    std::unique_ptr<host::Instance> instance(const std::string& context = "OfxImageEffectContextFilter");

    host::Host host;
    std::unique_ptr<host::Plugin> plugin;
};

// Uses up `seconds` of the process's processor time. The focal-distance pick is gated by processor time
// since the last other parameter change, counted from the library's load: a test that picks through a
// freshly loaded plug-in waits this way once (a sleep would use no processor time).
void spend_processor_time(double seconds);

// A user edit of a parameter (the host's instance-changed action); true when the plug-in handled it.
bool user_edit(host::Instance& instance, const std::string& name, OfxPointD render_scale = {1, 1});

// Sets a parameter's value as the host's user would (numbers of every kind, colours as four values).
void set_value(host::Instance& instance, const std::string& name, std::initializer_list<double> value);

// An image filled by `f(x, y, channel)` (white is 1 at every depth).
template <class F>
std::shared_ptr<host::Image_Buffer> make_image(host::Pixel_Depth depth, OfxRectI bounds, F f)
{
    auto image = host::Image_Buffer::make(depth, bounds);
    for (int y = bounds.y1; y < bounds.y2; ++y)
        for (int x = bounds.x1; x < bounds.x2; ++x)
            for (int c = 0; c < 4; ++c)
                image->set(x, y, c, f(x, y, c));
    return image;
}

} // namespace kv::test
