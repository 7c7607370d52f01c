#pragma once
// Parameter values from the command line, given as a host gives them. Values set with --set are loaded
// before the instance is created, as a saved project's are. A point moved (--set on a point) and a
// button pressed (--press) are a user's edits instead, to which a plug-in reacts (it may set other
// parameters in response): they run once the instance exists with every clip connected, in
// command-line order, after the pause a user's first click comes after; each prints what the plug-in
// changed in response.
//
// A point is given and said in pixels of the full-size frame. One that the plug-in takes in canonical
// coordinates (a 2-D double of the XY or absolute XY kind) holds its x times `point_aspect`, the
// canonical width of a pixel: the Source's pixel aspect, or 1 where points are fractions of the frame.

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

// Loads the values of `edits` into `effect` (each said on `out`) and returns the presses and point
// moves among them, in order, in `user_edits`. False with `error` set for an unknown parameter, a
// value it cannot take, a button set or another parameter pressed.
bool load_values(host::Effect& effect, const std::vector<Edit>& edits, double point_aspect,
                 std::vector<User_Edit>& user_edits, std::ostream& out, std::string& error);

// Carries out `user_edits` in order on `instance` at time `time` and render scale `scale`, saying each
// and what the plug-in set in response on `out`. The first status that is neither OK nor the default
// ends them, with `failed` naming the edit ("pressing 'NAME'", "moving 'NAME'").
OfxStatus make_user_edits(host::Instance& instance, const std::vector<User_Edit>& user_edits, double time,
                          double scale, double point_aspect, std::ostream& out, std::string& failed);

} // namespace kv::render
