/*
 * Asks the host's multi-thread suite for the CPU count, falling back to 1 when the suite, its
 * function or the call is unavailable.
 */
#include "ofxs_multi_thread.h"

#include "ofxs_suites.h"

namespace OFX {

unsigned int MultiThread::getNumCPUs()
{
    const OfxMultiThreadSuiteV1* suite = Private::suites().multiThread;
    if (!suite || !suite->multiThreadNumCPUs) return 1;
    unsigned int n = 1;
    if (suite->multiThreadNumCPUs(&n) != kOfxStatOK) return 1;
    return n;
}

} // namespace OFX
