#pragma once
// The whole support layer in one include.

#include "ofxs_clip.h"
#include "ofxs_enums.h"
#include "ofxs_exception.h"
#include "ofxs_host_description.h"
#include "ofxs_image_effect.h"
#include "ofxs_image_memory.h"
#include "ofxs_multi_thread.h"
#include "ofxs_param.h"
#include "ofxs_param_descriptor.h"
#include "ofxs_plugin_factory.h"
#include "ofxs_property_set.h"
