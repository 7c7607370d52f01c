#pragma once
// Loads the test effect plug-in into the in-process host, as a real host would, and reads back what
// the effect reports to its log file.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "image_buffer.h"
#include "plugin.h"

namespace kv::test {

// The log file the test effect appends to; created once per test program in a private home folder.
std::string effect_log_path();

// Text appended to the effect's log file since the reader was made.
class Log_Reader {
public:
    Log_Reader();
    std::string text() const;
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    // Lines beginning with "test effect " + prefix, without that text.
    std::vector<std::string> reports(const std::string& prefix) const;

private:
    long start_;
};

// How an image the host hands out is changed before the plug-in sees it (null: unchanged).
using Image_Tamper = std::function<void(const std::string& clip_name, host::Property_Set& image)>;

struct Loaded_Effect {
    explicit Loaded_Effect(host::Host_Options options = {});
    ~Loaded_Effect();
    // Load, describe and describe in `context`.
    bool describe(const std::string& context);
    // An instance of a described context; null when creation failed (status in `status`).
    std::unique_ptr<host::Instance> create(const std::string& context, OfxStatus& status);
    std::unique_ptr<host::Instance> instance(const std::string& context = "OfxImageEffectContextFilter");

    host::Host host;
    std::unique_ptr<host::Plugin> plugin;
};

// Every image handed to a plug-in of the current program goes through `tamper` until reset.
void set_image_tamper(Image_Tamper tamper);

// Sees every value write of a plug-in before the host does; a status other than kOfxStatOK refuses
// the write with that status (null: every write goes through).
using Param_Write_Hook = std::function<OfxStatus(host::Param_Object& param)>;
void set_param_write_hook(Param_Write_Hook hook);

// An image whose channels are never zero, so that bytes left untouched are told apart from copies.
std::shared_ptr<host::Image_Buffer> pattern(host::Pixel_Depth depth, OfxRectI bounds, int padding = 0);

// True when both images have the same bounds and the same pixel bytes (row padding not compared).
bool same_pixels(const host::Image_Buffer& a, const host::Image_Buffer& b);

// True when `output` covers `expected`, holds each of its pixels at the same place and is transparent
// black wherever `expected` has no pixel.
bool holds_in_place(const host::Image_Buffer& output, const host::Image_Buffer& expected);

// True when every padding byte at the end of the rows of `image` is still zero.
bool padding_untouched(host::Image_Buffer& image);

} // namespace kv::test
