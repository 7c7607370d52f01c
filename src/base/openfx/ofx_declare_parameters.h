#pragma once
// Declares an effect's parameters to the host during describe-in-context: one host parameter per
// parameter, in list order, nested under the open group; layer parameters become optional input clips.

#include <list>

#include "base/parameter.h"
#include "ofxs_image_effect.h"

namespace kv {

void declare_parameters(std::list<Parameter*> parameters, OFX::ImageEffectDescriptor& descriptor);

// The part common to every kind: log line, label, secret, enabled, parent. Either pointer may be null.
void setup_parameter_descriptor(const Parameter_Description& description, OFX::ParamDescriptor* parameter,
                                OFX::GroupParamDescriptor* parent);

} // namespace kv
