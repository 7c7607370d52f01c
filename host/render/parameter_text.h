#pragma once
// Parameters as a user names and types them on a command line.

#include <string>

#include "host_objects.h"

namespace kv::render {

// A short name for the kind of a parameter type ("double", "choice", "point", ...).
std::string kind_name(const std::string& type);

// One line describing a parameter: name, label, kind, default, ranges, options.
std::string describe_parameter(const host::Param_Object& param);

// The parameter whose unique name is `name`, or else the only one whose label is `name` (exact, then
// ignoring case). Null with `error` set when none or several fit.
host::Param_Object* find_parameter(host::Effect& effect, const std::string& name, std::string& error);

// Parses `text` for the parameter's kind and range and stores it as the current value. Numbers,
// booleans (true/false, yes/no, on/off, 1/0), choices by index or option text, colours "r,g,b[,a]",
// points "x,y". The first value is stored times `x_units` (a point's x given in pixels, held in canonical
// units), and its range checked as stored but said as given. False with `error` set for a value of the
// wrong kind or out of range.
bool set_parameter(host::Param_Object& param, const std::string& text, std::string& error,
                   double x_units = 1);

} // namespace kv::render
