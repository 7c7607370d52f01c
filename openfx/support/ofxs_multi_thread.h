#pragma once
// The host's CPU count through the multi-thread suite.

namespace OFX {
namespace MultiThread {

// The number of CPUs the host reports; 1 when the host offers no multi-thread suite or the query fails.
unsigned int getNumCPUs();

} // namespace MultiThread
} // namespace OFX
