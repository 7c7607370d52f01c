#pragma once
// An iris angle far beyond a turn is drawn at the angle it stands for, through the in-process host:
// 1e20 degrees are exactly 280, and +-1e300 a whole number of turns.

#include <initializer_list>

#include "host.h"
#include "plugin.h"

namespace kv::test {

// With the instance's clips and settings as they are, renders each view of `views` ("show") at
// iris_angle 280, 1e20, 0, 1e300 and -1e300, and expects 1e20 to give the bytes of 280 and +-1e300
// those of 0, and 280 to differ from 0 (the iris must show its rotation). Failures name the view.
void expect_huge_iris_angles_reduced(host::Instance& instance, std::initializer_list<int> views);

} // namespace kv::test
