#pragma once
// One block of host image memory. The constructor allocates (std::bad_alloc when the host refuses for
// lack of memory), the destructor frees; lock and unlock nest as the host's calls do.

#include <cstddef>

#include "ofx_image_effect.h"

namespace OFX {

class ImageEffect;

class ImageMemory {
public:
    ImageMemory(size_t nBytes, ImageEffect* associatedEffect = nullptr);
    ~ImageMemory();
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;

    void* lock();
    void unlock();

private:
    OfxImageMemoryHandle handle_ = nullptr;
};

} // namespace OFX
