#pragma once
// The time of the action the calling thread is serving. Hosts run a render on one thread while their
// interface thread sends parameter changes at another time, so the time belongs to the thread that
// runs the action, not to the parameters: each action sets it for its own duration, and parameter
// reads on that thread use it. An action run from inside another on the same thread (a host answering
// a parameter write with a change action at once) restores the outer one's time when it ends.

namespace kv {

class Action_Time_Scope {
public:
    explicit Action_Time_Scope(double time);
    ~Action_Time_Scope();
    Action_Time_Scope(const Action_Time_Scope&) = delete;
    Action_Time_Scope& operator=(const Action_Time_Scope&) = delete;

private:
    double previous_time_;
};

// The time of the calling thread's current action; 0 on a thread serving no action (creating an
// instance, a worker of the effect's own).
double action_time();

} // namespace kv
