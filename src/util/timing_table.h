#pragma once
// A tree of timed scopes (one per kernel run and per timed stage) with the bytes each moved, printed
// to the log after a render. One process-wide lock guards every tree operation of every table.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/stop_watch.h"

namespace kv {

class Timing_Table {
public:
    struct Timing {
        std::int64_t workload = 0;        // bytes moved
        double reference_bandwidth = 0.0; // bytes per second to compare with; 0 = none
        double start = 0.0;               // seconds since the table's start
        double end = 0.0;                 // 0 until the scope closes
        double dedicated = -1.0;          // seconds of the scope's own watch; -1 = none
        std::string name;
        std::weak_ptr<Timing> parent;                  // non-owning: children own nodes, parents do not
        std::vector<std::shared_ptr<Timing>> children; // in opening order
    };

    // An open scope; it closes when the last pointer to it is released. Scopes of one table close in
    // the reverse order of opening. The table must outlive its scopes.
    class Scope_Timer {
    public:
        Scope_Timer(std::shared_ptr<Timing> node, Stop_Watch_System* clock, Timing_Table* table,
                    std::unique_ptr<Stop_Watch> dedicated);
        Scope_Timer(const Scope_Timer&) = delete;
        Scope_Timer& operator=(const Scope_Timer&) = delete;
        ~Scope_Timer();

        // The node of this scope; its owner may change the workload while the scope is open.
        Timing& timing() { return *node_; }

    private:
        std::shared_ptr<Timing> node_;
        Stop_Watch_System* clock_;
        Timing_Table* table_;
        std::unique_ptr<Stop_Watch> dedicated_;
    };

    // Result type of the render context's scope_section service; never created.
    class Scope_Section {
    public:
        Scope_Section() = delete;
    };

    Timing_Table();
    Timing_Table(const Timing_Table&) = delete;
    Timing_Table& operator=(const Timing_Table&) = delete;

    // Restarts the clock and the tree (a lone root named "root").
    void reset();
    // Opens a scope under the current one; `dedicated` (may be null) measures the scope's own time.
    std::shared_ptr<Scope_Timer> start_scope(const std::string& name, std::int64_t workload,
                                             std::unique_ptr<Stop_Watch> dedicated,
                                             double reference_bandwidth);
    void mark(const std::string& text);
    // The printed table; sets the root's end to now.
    std::string to_string();

    std::shared_ptr<Timing> root() const { return root_; }
    std::shared_ptr<Timing> current() const { return current_; }

    // The process-wide lock of all timing tables.
    static std::mutex& lock();

private:
    Stop_Watch_System clock_;
    std::shared_ptr<Timing> root_;
    std::shared_ptr<Timing> current_;
};

} // namespace kv
