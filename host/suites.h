#pragma once
// The host's suite tables (one static table per suite).

#include "ofx_api.h"

namespace kv::host {

const OfxPropertySuiteV1* property_suite();
const OfxImageEffectSuiteV1* image_effect_suite();
const OfxParameterSuiteV1* parameter_suite();
const OfxMemorySuiteV1* memory_suite();
const OfxMultiThreadSuiteV1* multi_thread_suite();
const OfxMessageSuiteV2* message_suite();

} // namespace kv::host
