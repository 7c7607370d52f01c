#pragma once
// Host images whose pixels are not aligned to their channel size, made fit for the effects' typed
// views. The OpenFX contract lets a host hand over rows of any byte length and a first pixel at any
// address, while an effect reads and writes whole pixels through typed pointers (util/pixel/layer.h).
// An image whose pixels are aligned is used in place, as the host handed it over; any other is copied
// into aligned host image memory, and an output's copy is copied back into the host's rows once the
// render has written it. The copies move bytes only, so the effect sees, and the host gets back,
// exactly the pixels it would with aligned rows; only such images cost the copy and its memory.

#include <cstdint>
#include <list>
#include <memory>

#include "util/memory_2d.h"
#include "util/pixel/layer.h"

namespace OFX {
class ImageEffect;
} // namespace OFX

namespace kv {

class Aligned_Layers {
public:
    // Copies take host image memory for `effect`.
    explicit Aligned_Layers(OFX::ImageEffect* effect) : effect_(effect) {}

    // Points `d` at an aligned copy of its pixels when they are not aligned; the copy lives as long as
    // this object. Throws std::bad_alloc when the host has no memory for it.
    void take(Layer_Description& d);
    // The same for the output: write_back() copies what the effect wrote into the host's rows.
    void take_output(Layer_Description& d);
    void write_back();

private:
    struct Copy {
        std::unique_ptr<Memory_2d> memory;
        Layer_Description host; // the image as the host handed it over
        Layer_Description aligned;
    };
    Copy* copy_of(Layer_Description& d);

    OFX::ImageEffect* effect_;
    std::list<Copy> copies_;
    std::list<Copy*> outputs_;
};

} // namespace kv
