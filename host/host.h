#pragma once
// The in-process OpenFX host: the host descriptor, the suites, and the test switches (host name, CPU
// count, abort, image-memory limit, habits of other hosts). Calls that carry no handle (the CPU
// count, image memory without an effect) are answered by the most recently constructed Host that is
// still alive. It also times, in processor time, the work a render does between two abort polls.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_objects.h"
#include "ofx_api.h"
#include "property_set.h"
#include "thread_cpu_clock.h"

namespace kv::host {

struct Host_Options {
    std::optional<std::string> name = std::string("org.korvane.test-host"); // nothing: no host name
    std::string label = "KV Test Host";
    int cpu_count = 4;
    bool cpu_count_fails = false;         // the CPU-count query fails
    bool multithread_suite = true;        // offer the multi-thread suite at all
    long abort_after_queries = -1;        // abort() answers 1 once it was asked this many times; <0 never
    long long memory_limit_bytes = -1;    // image memory refused once this many bytes would be live; <0 none
    long long refuse_memory_request = -1; // image-memory request number n (memory_requests() before it) is
                                          // refused; <0 none

    // Habits other hosts have, for trying plug-ins against them; all off by default.
    bool prefill_region_of_definition = true; // false: the answer starts as zeros, not as the default
    bool negative_row_bytes = false;          // images handed out are stored top-down in memory
    int input_row_padding = 0;                // input images handed out end every row with this many
                                              // bytes (any count: rows need not stay aligned)
    int output_margin = 0;                    // the output image reaches this far beyond the render window
    bool describe_twice = false;              // Describe runs again on the same descriptor before instances
    bool file_path_is_bundle = false;         // the plug-in's file path property names its bundle folder
    bool private_input_copies = false;        // every fetched input is a copy of its own, spoilt and freed
                                              // when it is released
    bool inputs_in_own_depth = false;         // extra inputs (not the Source) come in the depth they were
                                              // connected in, not the render's
    bool plain_pixel_rounding = false;        // the output's pixels are the region of definition's
                                              // bounds rounded with plain floor and ceil, no tolerance

    // Aids for robustness tests.
    std::optional<unsigned char> fill_byte =
        std::nullopt;                 // output images and image memory start as this byte, as
                                      // memory a host hands out uninitialised; nothing: zeros
    bool record_memory_needs = false; // keep memory_needs()
};

// The longest stretch of work one thread did inside a render without asking for the abort, in that
// thread's processor time: a cancel that comes at its start cannot be answered before its end, however
// idle the machine.
struct Unpolled_Stretch {
    double seconds = 0;
    std::string where; // "from a poll to the end of the render on another thread"; empty when none
};

struct Host_Message {
    std::string type;
    std::string id;
    std::string text;
};

class Host {
public:
    explicit Host(Host_Options options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current();

    Host_Options& options() { return options_; }
    OfxHost* ofx_host() { return &ofx_host_; }
    Property_Set& properties() { return props_; }
    bool is_fusion() const;

    const void* fetch_suite(const char* name, int version);

    // Bookkeeping, safe from any thread.
    long abort_queries() const { return abort_queries_.load(); }
    bool query_abort();
    // From any thread: abort() answers 1 from now on (as a user cancelling a render), or no longer.
    void request_abort(bool on = true) { abort_requested_.store(on); }
    // While a render action runs, every thread that asks for the abort is timed by its own processor
    // clock from one poll to the next, and until the end of the last render running. The thread that
    // called a render is timed from the start of the action, and another thread from the start of a
    // render once it has polled in an earlier one of this host (a thread's first poll in the host ends
    // no stretch). Work outside render actions is not timed: the calling thread does its own there, a
    // pool thread waits idle. A plug-in's thread first seen in a render does work before its first
    // poll that is not timed; the calling thread works beside it as the pool's first worker. The host's
    // own work on image memory within a plug-in's call is not timed either (untimed below).
    Unpolled_Stretch longest_unpolled_stretch() const;
    void forget_unpolled_stretches();
    // With record_memory_needs, for every image-memory request in order (granted or not): the bytes that
    // would be live if it were granted. A memory limit below one of these refuses that request.
    std::vector<long long> memory_needs() const;
    void forget_memory_needs();
    // Image-memory requests made so far, granted or not.
    long long memory_requests() const;
    std::vector<Host_Message> messages() const;
    void add_message(Host_Message message);
    std::vector<std::string> violations() const;
    void add_violation(const std::string& text);
    size_t live_images() const;
    size_t live_memory_blocks() const;
    long long live_memory_bytes() const;

    // `image` as input images are handed out: in their row order (top-down with negative_row_bytes),
    // each row followed by input_row_padding bytes when that is set.
    std::shared_ptr<Image_Buffer> laid_out(std::shared_ptr<Image_Buffer> image) const;
    // The depth `clip`'s image is handed out in when the action's depth is `depth`.
    Pixel_Depth input_depth(const Clip_Object& clip, Pixel_Depth depth) const;

    // Objects handed out to plug-ins; the host owns them until they are released. A private copy is
    // overwritten when it is released, so that pixels read through it afterwards are not the image's.
    Fetched_Image* add_image(std::unique_ptr<Fetched_Image> image);
    bool release_image(Property_Set* props);
    OfxStatus allocate_memory(Effect* effect, size_t bytes, Memory_Block** block);
    bool free_memory(Memory_Block* block);

    // Brackets every call into the plug-in. When the outermost action of `effect` ends, every image
    // and memory block of that effect still held is recorded as a violation naming the action; after a
    // plug-in-wide action (null) every one held, when no other action runs. Counting and
    // checking share one lock: another thread's action of the same effect that starts just as this one
    // ends is either counted (no check) or has not yet fetched anything. A render action also starts
    // and ends the timing of stretches between abort polls.
    void action_started(Effect* effect, const std::string& action = {});
    void action_ended(Effect* effect, const std::string& action);

private:
    // A thread's timing between abort polls.
    struct Poll_Watch {
        Thread_Cpu_Clock clock;
        double since = 0;            // the thread's processor seconds when the open stretch began
        const char* began = nullptr; // what began it; null: no stretch open
        bool calls_renders = false;  // the thread called a render of this host
    };
    void time_poll();
    void render_started();
    void render_ended();
    // Ends `watch`'s open stretch, if any, at `now` processor seconds. Under watch_mutex_.
    void end_stretch(Poll_Watch& watch, double now, const char* ended);
    // Runs `work`, the host's own inside a plug-in's call (filling image memory as a test aid, giving a
    // block back to the system, spoiling a private copy), without timing it in the thread's stretch:
    // the plug-in cannot poll in there, and what it costs depends on the allocator and the machine's
    // load (a large block unmapped interrupts every core the process runs on), not on the plug-in.
    template <class Work>
    void untimed(Work work);

    Host_Options options_;
    Property_Set props_;
    OfxHost ofx_host_{};
    Host* previous_ = nullptr;
    std::atomic<long> abort_queries_{0};
    std::atomic<bool> abort_requested_{false};
    int running_actions_ = 0;
    mutable std::mutex mutex_;
    std::vector<Host_Message> messages_;
    std::vector<std::string> violations_;
    std::map<const void*, std::unique_ptr<Fetched_Image>> images_;
    std::map<const void*, std::unique_ptr<Memory_Block>> memory_;
    long long memory_bytes_ = 0;
    std::vector<long long> memory_needs_;
    long long memory_requests_ = 0;
    // Apart from mutex_, which is held while image memory is filled: polls come often.
    mutable std::mutex watch_mutex_;
    std::map<std::thread::id, Poll_Watch> watches_;
    int running_renders_ = 0;
    double longest_unpolled_ = 0;
    const char* longest_began_ = nullptr;
    const char* longest_ended_ = nullptr;
    bool longest_on_caller_ = false;
};

} // namespace kv::host
