/*
 * Each thread has its own time, and scopes save and restore it in stack order.
 */
#include "base/openfx/ofx_action_time.h"

namespace kv {

namespace {

// Starts at 0 on every thread until a scope sets it.
thread_local double current_time = 0.0;

} // namespace

Action_Time_Scope::Action_Time_Scope(double time) : previous_time_(current_time)
{
    current_time = time;
}

Action_Time_Scope::~Action_Time_Scope()
{
    current_time = previous_time_;
}

double action_time()
{
    return current_time;
}

} // namespace kv
