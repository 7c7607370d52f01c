#pragma once
// The host's suites as fetched by the load action (internal to the support layer).

#include "ofx_api.h"

namespace OFX {
namespace Private {

struct Suites {
    OfxHost* host = nullptr;
    const OfxPropertySuiteV1* property = nullptr;
    const OfxImageEffectSuiteV1* imageEffect = nullptr;
    const OfxParameterSuiteV1* parameter = nullptr;
    const OfxMemorySuiteV1* memory = nullptr;           // optional
    const OfxMultiThreadSuiteV1* multiThread = nullptr; // optional
    const OfxMessageSuiteV1* message = nullptr;         // optional
};

Suites& suites();

// The suites the support layer cannot work without; throws Exception::Suite with
// kOfxStatErrMissingHostFeature when the library was not loaded by a host that offers them.
const OfxPropertySuiteV1& propertySuite();
const OfxImageEffectSuiteV1& imageEffectSuite();
const OfxParameterSuiteV1& parameterSuite();

} // namespace Private
} // namespace OFX
