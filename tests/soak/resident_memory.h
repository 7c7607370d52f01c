#pragma once
// The resident memory of this process (the pages it holds in RAM), for the soak run. The one place of
// the soak run that asks the operating system.

namespace kv::test {

// Bytes, or -1 where this system does not tell.
long long resident_memory_bytes();

} // namespace kv::test
