/* Everything of the OpenFX C ABI that this project declares. */
#ifndef KV_OFX_API_H
#define KV_OFX_API_H

#include "ofx_core.h"
#include "ofx_image_effect.h"
#include "ofx_memory.h"
#include "ofx_message.h"
#include "ofx_multi_thread.h"
#include "ofx_param.h"
#include "ofx_property.h"

#endif
