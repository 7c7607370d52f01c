/*
 * Wraps one block of host image memory: the constructor allocates it through the image effect
 * suite, tied to the effect's handle or to none, and the destructor frees it.
 */
#include "ofxs_image_memory.h"

#include "ofxs_exception.h"
#include "ofxs_image_effect.h"
#include "ofxs_suites.h"

namespace OFX {

ImageMemory::ImageMemory(size_t nBytes, ImageEffect* associatedEffect)
{
    OfxImageEffectHandle effect = associatedEffect ? associatedEffect->getHandle() : nullptr;
    throwOnError(Private::imageEffectSuite().imageMemoryAlloc(effect, nBytes, &handle_), "imageMemoryAlloc");
}

ImageMemory::~ImageMemory()
{
    // Reads the suite pointer directly instead of through imageEffectSuite, so the destructor
    // cannot throw when the suite is absent.
    const OfxImageEffectSuiteV1* suite = Private::suites().imageEffect;
    if (handle_ && suite) suite->imageMemoryFree(handle_);
}

void* ImageMemory::lock()
{
    void* data = nullptr;
    throwOnError(Private::imageEffectSuite().imageMemoryLock(handle_, &data), "imageMemoryLock");
    return data;
}

void ImageMemory::unlock()
{
    throwOnError(Private::imageEffectSuite().imageMemoryUnlock(handle_), "imageMemoryUnlock");
}

} // namespace OFX
