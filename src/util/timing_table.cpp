/*
 * Keeps a tree of timed scopes: start_scope hangs a new node under the current one and makes it
 * current, and the returned Scope_Timer, once destroyed, stamps the end and makes the parent
 * current again. Every tree change and the printing hold the one static mutex from lock().
 * to_string stamps the root's end and walks the tree depth first, one row per node.
 */
#include "util/timing_table.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace kv {

namespace {

// Quotients in the printed table: a scope that measured no time (always so for a void watch) shows 0
// instead of inf or nan.
double ratio(double numerator, double denominator)
{
    return denominator > 0.0 ? numerator / denominator : 0.0;
}

// With std::fixed set by to_string, precision counts digits after the point; e.g. 1.5 at precision
// 4 and width 17 prints 1.5000 padded on the left to 17 columns.
void put_right(std::ostream& out, double value, int precision, int width)
{
    out << std::right << std::setprecision(precision) << std::setw(width) << value;
}

double children_time(const Timing_Table::Timing& node)
{
    double sum = 0.0;
    for (const auto& child : node.children) {
        sum += child->end - child->start;
    }
    return sum;
}

std::int64_t total_workload(const Timing_Table::Timing& node)
{
    std::int64_t total = node.workload;
    for (const auto& child : node.children) {
        total += total_workload(*child);
    }
    return total;
}

void put_row(std::ostream& out, const Timing_Table::Timing& node, int indent, double root_duration)
{
    out << std::left << std::setprecision(4) << std::setw(7) << node.start << "  ";
    out << std::left << std::setw(60) << (std::string(static_cast<std::size_t>(indent), ' ') + node.name);
    const double inner = children_time(node);
    // Self time excludes time spent in direct children, e.g. a 3 s scope with children of 1 s and
    // 0.5 s shows 1.5 s.
    const double self = node.end - node.start - inner;
    put_right(out, self, 4, 17);
    out << " (";
    put_right(out, ratio(self * 100.0, root_duration), 2, 6);
    out << "%)";
    // Without a dedicated watch (dedicated stays -1) the column is 16 blanks, so later columns
    // stay aligned.
    if (node.dedicated >= 0.0) {
        put_right(out, node.dedicated - inner, 4, 16);
    } else {
        out << std::string(16, ' ');
    }
    put_right(out, static_cast<double>(node.workload) * 1e-9, 4, 17);
    // The whole workload is divided by the dedicated time when present, else by self time; e.g.
    // 2e9 bytes in 0.5 s prints 4.00 gb/s, and a reference of 8e9 adds 50.00% of 8.00.
    const double bandwidth =
        ratio(static_cast<double>(node.workload), node.dedicated >= 0.0 ? node.dedicated : self);
    put_right(out, bandwidth * 1e-9, 2, 17);
    if (node.reference_bandwidth > 0.0) {
        out << " (";
        put_right(out, bandwidth * 100.0 / node.reference_bandwidth, 2, 6);
        out << "% of " << std::setprecision(2) << node.reference_bandwidth * 1e-9 << ")";
    }
    out << "\n";
}

void put_rows(std::ostream& out, const Timing_Table::Timing& node, int indent, double root_duration)
{
    put_row(out, node, indent, root_duration);
    if (node.children.empty()) {
        return;
    }
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const auto& child = *node.children[i];
        // A blank line precedes every later sibling that has children, and another follows each
        // node's children, setting subtrees apart.
        if (i > 0 && !child.children.empty()) {
            out << "\n";
        }
        put_rows(out, child, indent + 3, root_duration);
    }
    out << "\n";
}

} // namespace

std::mutex& Timing_Table::lock()
{
    static std::mutex mutex;
    return mutex;
}

Timing_Table::Scope_Timer::Scope_Timer(std::shared_ptr<Timing> node, Stop_Watch_System* clock,
                                       Timing_Table* table, std::unique_ptr<Stop_Watch> dedicated)
    : node_(std::move(node)), clock_(clock), table_(table), dedicated_(std::move(dedicated))
{}

Timing_Table::Scope_Timer::~Scope_Timer()
{
    {
        std::lock_guard<std::mutex> guard(lock());
        if (dedicated_) {
            node_->dedicated = dedicated_->elapsed();
        }
        node_->end = clock_->elapsed();
        // Steps up from the table's current node rather than this scope's node, so scopes must
        // close in reverse order; at the root, which has no parent, current stays put.
        if (auto parent = table_->current_->parent.lock()) {
            table_->current_ = std::move(parent);
        }
    }
    dedicated_.reset();
}

Timing_Table::Timing_Table()
{
    reset();
}

void Timing_Table::reset()
{
    // The clock restarts before the lock is taken, so the new root starts at about 0 s; nodes of
    // the old tree live on only while open scopes hold them.
    clock_.start();
    std::lock_guard<std::mutex> guard(lock());
    auto root = std::make_shared<Timing>();
    root->name = "root";
    root->start = clock_.elapsed();
    root_ = root;
    current_ = std::move(root);
}

std::shared_ptr<Timing_Table::Scope_Timer> Timing_Table::start_scope(const std::string& name,
                                                                     std::int64_t workload,
                                                                     std::unique_ptr<Stop_Watch> dedicated,
                                                                     double reference_bandwidth)
{
    std::shared_ptr<Timing> node;
    {
        std::lock_guard<std::mutex> guard(lock());
        node = std::make_shared<Timing>();
        node->start = clock_.elapsed();
        node->name = name;
        node->workload = workload;
        node->reference_bandwidth = reference_bandwidth;
        node->parent = current_;
        current_->children.push_back(node);
        current_ = node;
    }
    return std::make_shared<Scope_Timer>(node, &clock_, this, std::move(dedicated));
}

void Timing_Table::mark(const std::string&) {}

std::string Timing_Table::to_string()
{
    // The total is read before locking; the footer's first column reads the clock a second time,
    // so it can show a slightly later value.
    const double duration = clock_.elapsed();
    std::lock_guard<std::mutex> guard(lock());
    root_->end = duration;

    std::ostringstream out;
    out << std::fixed;
    // The header matches put_row: 69 columns for start (7), gap (2) and name (60), then 27 for
    // duration plus percent (17 + 2 + 6 + 2), then 16, 17 and 17.
    out << "\n\n" << std::string(69, ' ');
    out << std::right << std::setw(27) << "duration (s)" << std::setw(16) << "dedicated (s)" << std::setw(17)
        << "workload (gb)" << std::setw(17) << "bandwidth (gb/s)"
        << "\n";
    put_rows(out, *root_, 0, duration);
    out << std::string(152, '-') << "\n";
    out << std::left << std::setprecision(4) << std::setw(7) << clock_.elapsed() << "  "
        << std::string(60, ' ');
    put_right(out, duration, 4, 17);
    out << " (100.00%)" << std::string(16, ' ');
    put_right(out, static_cast<double>(total_workload(*root_)) * 1e-9, 4, 17);
    out << "\n\n";
    return out.str();
}

} // namespace kv
