#pragma once
// An effect's plug-in loaded into the in-process host, as a host application would load it, with the
// private home folder that holds the effect's log file (effect_log_path), and the small set-up helpers
// the effects' host tests share.

#include <initializer_list>
#include <memory>
#include <string>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

struct Effect_In_Host {
    // `effect_name` names the log file ("nebulite": nebulite_ofx.log); `binary` is the plug-in file.
    Effect_In_Host(const std::string& effect_name, const std::string& binary,
                   host::Host_Options options = {});
    // Load, describe and describe in `context`; false with a test failure when any step fails.
    bool describe(const std::string& context);
    // A created instance of `context` (described first), or null with a test failure.
    std::unique_ptr<host::Instance> instance(const std::string& context = "OfxImageEffectContextFilter");

    host::Host host;
    std::unique_ptr<host::Plugin> plugin;
};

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
