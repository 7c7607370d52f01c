#pragma once
// A private home folder for tests that load an effect: made once per test program under /tmp, HOME
// pointed at it, with an empty "korvane/<log_name>.log" so that the effect's process log writes there;
// removed again when the program ends.

#include <string>

namespace kv::test {

// The folder (without a trailing slash); empty when it could not be made. The first call makes it,
// with the log file named by `log_name` (for example "nebulite_ofx"); later calls return the same
// folder and add that log file when it is not there yet.
const std::string& private_home(const std::string& log_name);

} // namespace kv::test
