#pragma once
// Parameter edits made as a user makes them in a host: a point dragged, a button pressed. A plug-in
// reacts to these (it may set other parameters in response), unlike values loaded with a project.
// They run once the instance exists with every clip connected, in command-line order, after the pause
// a user's first click comes after; each prints what the plug-in changed in response.

#include <ostream>
#include <string>
#include <vector>

#include "plugin.h"
#include "render_options.h"

namespace kv::render {

// A button press or point move, carried out once the instance exists.
struct User_Edit {
    host::Param_Object* param;
    std::vector<double> point; // a point's new value; empty for a press
};

// A parameter's current value as --set would take it.
std::string value_text(const host::Param_Object& p);

// Spends the processor time of a user's pause, which a plug-in may wait for before it takes a point
// move as the user's own.
void wait_as_a_user_would();

// Runs one user edit of a button or point as a host does, and prints what the plug-in changed.
OfxStatus user_edit(host::Instance& instance, host::Param_Object& param, const std::string& done,
                    const Options& o, std::ostream& out);

bool is_button(const host::Param_Object& p);
bool is_point(const host::Param_Object& p);

} // namespace kv::render
