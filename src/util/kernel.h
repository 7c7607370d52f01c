#pragma once
// Kernel base and launch. A kernel is a small class built on its caller's stack: the caller fills its
// parameter record `in` (first member `image` with the layer views), calls run() with a copy of its
// render context and reads `out` afterwards when the kernel has one. run() checks for abort, opens
// a timing scope named after the kernel, executes it and records its workload.
//
// A kernel class derives from Kernel_Implementation<Cpu_Pixel> and overrides:
//   std::string name() const override;            // label and timing-scope name
//   std::int64_t workload() const override;       // bytes read + written, from strides as stored
//   void execute(Render_Context render_context) override;
// execute() asserts shapes, allocates scratch, then hands its rows/chunks to launch_cpu_kernel with
// a free-standing body `void body(const Iteration&, Render_Context, Parameters_In, extra...)`.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

class Kernel {
public:
    Kernel() = default;
    Kernel(const Kernel&) = default;
    Kernel& operator=(const Kernel&) = default;
    virtual ~Kernel() = default;

    // The shared entry of every kernel; not to be overridden.
    virtual void run(Render_Context render_context) final;

    virtual std::string name() const = 0;
    virtual std::int64_t workload() const = 0;
    virtual void execute(Render_Context render_context) = 0;
};

// Direct base of every kernel class, per processing device (Cpu_Pixel is the only one).
template <class Device>
class Kernel_Implementation : public Kernel {};

// Binds a kernel body (already bound to its context and parameters) for the parallel-for.
template <class Body, class... Parameters>
class Cpu_Kernel_Launch_Helper {
public:
    explicit Cpu_Kernel_Launch_Helper(std::function<void(const Iteration&)> function)
        : function_(std::move(function))
    {}

    void run(Iteration iteration) { function_(iteration); }

private:
    std::function<void(const Iteration&)> function_;
};

// Runs body(iteration, render_context, parameters...) for every index 0 .. count - 1 on the render
// context's workers, then checks for abort once (an abort seen only on pool threads still ends the
// kernel). Every job receives its own copies of the context and the parameters.
template <class Body, class... Parameters>
void launch_cpu_kernel(std::int64_t count, Body body, Render_Context render_context, Parameters... parameters)
{
    std::function<void(const Iteration&)> function =
        std::bind(body, std::placeholders::_1, render_context, parameters...);
    Cpu_Kernel_Launch_Helper<Body, Parameters...> helper(std::move(function));
    render_context.run_iterations(
        count, std::function<void(const Iteration&)>(std::bind(
                   &Cpu_Kernel_Launch_Helper<Body, Parameters...>::run, &helper, std::placeholders::_1)));
    render_context.check_abort();
}

} // namespace kv
