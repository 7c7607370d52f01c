/*
 * Plays the host side of OpenFX for a plug-in. It owns the host property set, answers suite
 * lookups, and keeps the images and memory blocks it hands out, so that the end of each action can
 * report those left behind as violations. Each Host makes itself the current one on construction,
 * displacing and later restoring the previous one. During renders it measures, per thread and in
 * processor time, the longest stretch without an abort query. mutex_ guards images, memory,
 * messages and violations, and watch_mutex_ guards the poll watches; where both are held,
 * watch_mutex_ is taken inside mutex_.
 */
#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "suite_entry.h"
#include "suites.h"

namespace kv::host {
namespace {

std::mutex& current_mutex()
{
    static std::mutex m;
    return m;
}

Host*& current_host()
{
    static Host* host = nullptr;
    return host;
}

// Answers only when the handle is the current host's own property set; any other handle, or no
// current host, gives nullptr.
const void* fetch_suite_entry(OfxPropertySetHandle host, const char* name, int version)
{
    Property_Set* props = Property_Set::from(host);
    Host* h = Host::current();
    if (!props || !h || props != &h->properties()) return nullptr;
    return h->fetch_suite(name, version);
}

// The processor seconds of `clock`; nothing without a clock, or once its thread has ended.
std::optional<double> seconds_of(const std::optional<Thread_Cpu_Clock>& clock)
{
    return clock ? clock->seconds() : std::nullopt;
}

} // namespace

Host::Host(Host_Options options) : options_(std::move(options))
{
    Property_Set& p = props_;
    p.define_string(kOfxPropType, {kOfxTypeImageEffectHost}, 1, true);
    if (options_.name) p.define_string(kOfxPropName, {*options_.name}, 1, true);
    p.define_string(kOfxPropLabel, {options_.label}, 1, true);
    p.define_int(kOfxPropVersion, {1, 0, 0}, 0, true);
    p.define_string(kOfxPropVersionLabel, {"1.0"}, 1, true);
    p.define_int(kOfxPropAPIVersion, {1, 4}, 0, true);
    p.define_int(kOfxImageEffectHostPropIsBackground, {1}, 1, true);
    p.define_int(kOfxImageEffectPropSupportsOverlays, {0}, 1, true);
    p.define_int(kOfxImageEffectPropSupportsMultiResolution, {1}, 1, true);
    p.define_int(kOfxImageEffectPropSupportsTiles, {1}, 1, true);
    p.define_int(kOfxImageEffectPropTemporalClipAccess, {1}, 1, true);
    p.define_string(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA}, 0, true);
    p.define_string(kOfxImageEffectPropSupportedContexts,
                    {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}, 0, true);
    p.define_string(kOfxImageEffectPropSupportedPixelDepths,
                    {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}, 0, true);
    p.define_int(kOfxImageEffectPropSupportsMultipleClipDepths, {0}, 1, true);
    p.define_int(kOfxImageEffectPropSupportsMultipleClipPARs, {0}, 1, true);
    p.define_int(kOfxImageEffectPropSetableFrameRate, {0}, 1, true);
    p.define_int(kOfxImageEffectPropSetableFielding, {0}, 1, true);
    p.define_int(kOfxImageEffectInstancePropSequentialRender, {0}, 1, true);
    p.define_int(kOfxParamHostPropSupportsCustomInteract, {0}, 1, true);
    p.define_int(kOfxParamHostPropSupportsStringAnimation, {0}, 1, true);
    p.define_int(kOfxParamHostPropSupportsChoiceAnimation, {0}, 1, true);
    p.define_int(kOfxParamHostPropSupportsBooleanAnimation, {0}, 1, true);
    p.define_int(kOfxParamHostPropSupportsCustomAnimation, {0}, 1, true);
    p.define_int(kOfxParamHostPropMaxParameters, {-1}, 1, true);
    p.define_int(kOfxParamHostPropMaxPages, {0}, 1, true);
    p.define_int(kOfxParamHostPropPageRowColumnCount, {0, 0}, 2, true);
    p.define_string(kOfxImageEffectHostPropNativeOrigin, {kOfxImageEffectHostPropNativeOriginBottomLeft}, 1,
                    true);
    ofx_host_.host = p.handle();
    ofx_host_.fetchSuite = catching<fetch_suite_entry, nullptr>; // a suite it cannot look up: none
    // Hosts stack: the newest becomes current and remembers the one it displaced, which the
    // destructor restores if this host is still current.
    std::lock_guard lock(current_mutex());
    previous_ = current_host();
    current_host() = this;
}

Host::~Host()
{
    std::lock_guard lock(current_mutex());
    if (current_host() == this) current_host() = previous_;
}

Host* Host::current()
{
    std::lock_guard lock(current_mutex());
    return current_host();
}

bool Host::is_fusion() const
{
    return options_.name &&
           (*options_.name == "com.eyeonline.Fusion" || *options_.name == "com.blackmagicdesign.Fusion");
}

// Every suite is offered at version 1 only, except messages at 1 or 2. The multithread suite is
// offered only when the options ask for it, and any other name or version gives nullptr.
const void* Host::fetch_suite(const char* name, int version)
{
    if (!name) return nullptr;
    const std::string n = name;
    if (n == kOfxPropertySuite && version == 1) return property_suite();
    if (n == kOfxImageEffectSuite && version == 1) return image_effect_suite();
    if (n == kOfxParameterSuite && version == 1) return parameter_suite();
    if (n == kOfxMemorySuite && version == 1) return memory_suite();
    if (n == kOfxMultiThreadSuite && version == 1)
        return options_.multithread_suite ? multi_thread_suite() : nullptr;
    if (n == kOfxMessageSuite && (version == 1 || version == 2)) return message_suite();
    return nullptr;
}

bool Host::query_abort()
{
    // Every query counts and, during a render, closes the calling thread's unpolled stretch. With
    // abort_after_queries at 3, the first three queries answer no and the fourth and later ones
    // answer yes; a negative limit never forces an abort.
    const long n = ++abort_queries_;
    time_poll();
    return abort_requested_.load() || (options_.abort_after_queries >= 0 && n > options_.abort_after_queries);
}

// Closes an open stretch at `now`. If it is the longest so far, it is kept together with where it
// began and ended and whether the thread calls renders. began is then cleared, so the stretch
// cannot be counted twice.
void Host::end_stretch(Poll_Watch& watch, double now, const char* ended)
{
    if (!watch.began) return;
    const double stretch = now - watch.since;
    if (stretch > longest_unpolled_) {
        longest_unpolled_ = stretch;
        longest_began_ = watch.began;
        longest_ended_ = ended;
        longest_on_caller_ = watch.calls_renders;
    }
    watch.began = nullptr;
}

void Host::time_poll()
{
    const std::optional<Thread_Cpu_Clock> clock = Thread_Cpu_Clock::of_this_thread();
    const std::optional<double> now = seconds_of(clock);
    // No processor clock for this thread, or no render running: the poll is not timed.
    if (!now) return;
    std::lock_guard lock(watch_mutex_);
    if (running_renders_ == 0) return;
    Poll_Watch& watch = watches_.try_emplace(std::this_thread::get_id(), Poll_Watch{*clock}).first->second;
    watch.clock = *clock; // a thread's id may be a dead thread's
    end_stretch(watch, *now, "a poll");
    watch.since = *now;
    watch.began = "a poll";
}

void Host::render_started()
{
    const std::optional<Thread_Cpu_Clock> clock = Thread_Cpu_Clock::of_this_thread();
    std::lock_guard lock(watch_mutex_);
    // Only the first of overlapping renders restarts the stretches of threads that do not call
    // renders, so their time idle between renders does not count; threads whose clock no longer
    // reads are dropped.
    if (running_renders_++ == 0) {
        // The plug-in's threads seen in earlier renders, idle until now.
        for (auto it = watches_.begin(); it != watches_.end();) {
            const std::optional<double> now = it->second.clock.seconds();
            if (!now) {
                it = watches_.erase(it);
                continue;
            }
            if (!it->second.calls_renders) {
                it->second.since = *now;
                it->second.began = "the start of the render";
            }
            ++it;
        }
    }
    const std::optional<double> now = seconds_of(clock);
    if (!now) return;
    Poll_Watch& watch = watches_.try_emplace(std::this_thread::get_id(), Poll_Watch{*clock}).first->second;
    watch.clock = *clock;
    watch.calls_renders = true;
    watch.since = *now;
    watch.began = "the start of the render";
}

void Host::render_ended()
{
    const std::optional<Thread_Cpu_Clock> clock = Thread_Cpu_Clock::of_this_thread();
    const std::optional<double> now = seconds_of(clock);
    std::lock_guard lock(watch_mutex_);
    const auto own = watches_.find(std::this_thread::get_id());
    if (own != watches_.end() && now) end_stretch(own->second, *now, "the end of the render");
    // When the last running render ends, every thread's open stretch is closed at that thread's
    // own current processor time.
    if (--running_renders_ > 0) return;
    for (auto& [id, watch] : watches_)
        if (const std::optional<double> then = watch.clock.seconds())
            end_stretch(watch, *then, "the end of the render");
}

// Runs host work on a plug-in's thread without charging it: the start of an open stretch moves
// forward by the work's processor time, so a stretch begun at 2.0 s with 0.3 s of work now begins
// at 2.3 s.
template <class Work>
void Host::untimed(Work work)
{
    const std::optional<Thread_Cpu_Clock> clock = Thread_Cpu_Clock::of_this_thread();
    const std::optional<double> before = seconds_of(clock);
    work();
    const std::optional<double> after = seconds_of(clock);
    if (!before || !after) return;
    std::lock_guard lock(watch_mutex_);
    const auto own = watches_.find(std::this_thread::get_id());
    if (own != watches_.end() && own->second.began) own->second.since += *after - *before;
}

Unpolled_Stretch Host::longest_unpolled_stretch() const
{
    std::lock_guard lock(watch_mutex_);
    // Empty until some stretch was recorded; otherwise the text reads like "from a poll to the end
    // of the render on another thread".
    if (!longest_began_) return {};
    return {longest_unpolled_, std::string("from ") + longest_began_ + " to " + longest_ended_ + " on " +
                                   (longest_on_caller_ ? "the thread that called it" : "another thread")};
}

void Host::forget_unpolled_stretches()
{
    std::lock_guard lock(watch_mutex_);
    longest_unpolled_ = 0;
    longest_began_ = longest_ended_ = nullptr;
}

std::vector<long long> Host::memory_needs() const
{
    std::lock_guard lock(mutex_);
    return memory_needs_;
}

long long Host::memory_requests() const
{
    std::lock_guard lock(mutex_);
    return memory_requests_;
}

void Host::forget_memory_needs()
{
    std::lock_guard lock(mutex_);
    memory_needs_.clear();
}

std::vector<Host_Message> Host::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

void Host::add_message(Host_Message message)
{
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::vector<std::string> Host::violations() const
{
    std::lock_guard lock(mutex_);
    return violations_;
}

void Host::add_violation(const std::string& text)
{
    std::lock_guard lock(mutex_);
    violations_.push_back(text);
}

size_t Host::live_images() const
{
    std::lock_guard lock(mutex_);
    return images_.size();
}

size_t Host::live_memory_blocks() const
{
    std::lock_guard lock(mutex_);
    return memory_.size();
}

long long Host::live_memory_bytes() const
{
    std::lock_guard lock(mutex_);
    return memory_bytes_;
}

// Re-stores an image only when its layout differs. With input_row_padding unset, the padding is
// taken from the image, so only the row order can differ. For example, 10 pixels of 16 bytes with
// row_bytes 160 and a padding option of 32 are copied to rows of 192 bytes. negative_row_bytes can
// make a bottom-up image top-down, never the reverse.
std::shared_ptr<Image_Buffer> Host::laid_out(std::shared_ptr<Image_Buffer> image) const
{
    if (!image) return image;
    const bool top_down = image->top_down || options_.negative_row_bytes;
    const int padding = options_.input_row_padding > 0
                            ? options_.input_row_padding
                            : image->row_bytes - image->width() * image->pixel_bytes();
    if (top_down == image->top_down && image->row_bytes == image->width() * image->pixel_bytes() + padding)
        return image;
    return stored(*image, top_down, padding);
}

Pixel_Depth Host::input_depth(const Clip_Object& clip, Pixel_Depth depth) const
{
    // Only clips other than "Source" that have a source keep their own depth, and only when the
    // option asks for it.
    const bool own = options_.inputs_in_own_depth && clip.source && clip.name != "Source";
    return own ? clip.source->depth : depth;
}

Fetched_Image* Host::add_image(std::unique_ptr<Fetched_Image> image)
{
    std::lock_guard lock(mutex_);
    Fetched_Image* raw = image.get();
    // Keyed by the Tracked base pointer, the same key release_image looks up.
    images_[static_cast<Tracked*>(raw)] = std::move(image);
    return raw;
}

bool Host::release_image(Property_Set* props)
{
    // Declared before the lock, so the image is destroyed after the lock is released.
    std::unique_ptr<Fetched_Image> gone;
    std::lock_guard lock(mutex_);
    auto found = props ? images_.find(static_cast<Tracked*>(props)) : images_.end();
    if (found == images_.end()) return false;
    gone = std::move(found->second);
    images_.erase(found);
    // A private copy is overwritten with a fixed byte before it goes, outside the timing, so reads
    // after release do not find the old pixels.
    if (gone->private_copy)
        untimed([&] { std::fill(gone->buffer->storage.begin(), gone->buffer->storage.end(), 0xA5); });
    return true;
}

OfxStatus Host::allocate_memory(Effect* effect, size_t bytes, Memory_Block** block)
{
    std::lock_guard lock(mutex_);
    const long long limit = options_.memory_limit_bytes;
    // The need is recorded before any refusal, as the bytes already live plus this request.
    if (options_.record_memory_needs) memory_needs_.push_back(memory_bytes_ + static_cast<long long>(bytes));
    // Every request counts, refused ones included. The request whose zero-based index equals
    // refuse_memory_request fails, so a value of 2 refuses the third request.
    if (memory_requests_++ == options_.refuse_memory_request) return kOfxStatErrMemory;
    // Written so that neither side can overflow: with a limit of 100 and 60 bytes live, a 50-byte
    // request fails because 60 > 100 - 50.
    if (limit >= 0 && (bytes > static_cast<unsigned long long>(limit) ||
                       memory_bytes_ > limit - static_cast<long long>(bytes)))
        return kOfxStatErrMemory;
    auto b = std::make_unique<Memory_Block>();
    const size_t size = bytes ? bytes : 1;
    // calloc gives zeroed memory; with fill_byte set, the block is filled with that byte instead,
    // outside the timing. A zero-byte request still gets one byte of storage but counts as zero.
    b->storage.reset(
        static_cast<unsigned char*>(options_.fill_byte ? std::malloc(size) : std::calloc(size, 1)));
    if (!b->storage) return kOfxStatErrMemory;
    if (options_.fill_byte) untimed([&] { std::memset(b->storage.get(), *options_.fill_byte, size); });
    b->effect = effect;
    b->size = bytes;
    memory_bytes_ += static_cast<long long>(bytes);
    *block = b.get();
    memory_[static_cast<Tracked*>(b.get())] = std::move(b);
    return kOfxStatOK;
}

bool Host::free_memory(Memory_Block* block)
{
    // The block is erased under the lock and released after it, and the release is not charged to
    // the calling thread's stretch.
    std::unique_ptr<Memory_Block> gone;
    {
        std::lock_guard lock(mutex_);
        auto found = block ? memory_.find(static_cast<Tracked*>(block)) : memory_.end();
        if (found == memory_.end()) return false;
        gone = std::move(found->second);
        memory_.erase(found);
        memory_bytes_ -= static_cast<long long>(gone->size);
    }
    untimed([&] { gone.reset(); });
    return true;
}

void Host::action_started(Effect* effect, const std::string& action)
{
    if (action == kOfxImageEffectActionRender) render_started();
    std::lock_guard lock(mutex_);
    ++running_actions_;
    if (effect) ++effect->action_depth;
}

void Host::action_ended(Effect* effect, const std::string& action)
{
    if (action == kOfxImageEffectActionRender) render_ended();
    std::lock_guard lock(mutex_);
    --running_actions_;
    // Leaks are checked only when the effect's outermost action ends. Each image or block of this
    // effect is reported, and every one of them is reported when no action runs anywhere, so a
    // leak is reported again at each later check.
    if (effect && --effect->action_depth > 0) return;
    const bool alone = running_actions_ == 0;
    for (const auto& [key, image] : images_)
        if (image->effect == effect || alone) violations_.push_back("image not released after " + action);
    for (const auto& [key, block] : memory_)
        if (block->effect == effect || alone) violations_.push_back("image memory not freed after " + action);
}

} // namespace kv::host
