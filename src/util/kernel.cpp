/*
 * Runs every kernel the same way: abort check, an optional timing scope named after the kernel,
 * execute, then the kernel's workload recorded in that scope's timing.
 */
#include "util/kernel.h"

#include <memory>

namespace kv {

void Kernel::run(Render_Context render_context)
{
    render_context.check_abort();
    const std::string label = name();
    std::shared_ptr<Timing_Table::Scope_Timer> timer;
    if (render_context.scope_timer) {
        timer = render_context.scope_timer(label, 0);
    }
    execute(render_context);
    if (timer) {
        timer->timing().workload = workload();
    }
}

} // namespace kv
