/*
 * Gives the effect aligned images by copying only the images that need it.
 */
#include "base/openfx/ofx_aligned_layers.h"

#include "base/openfx/ofx_memory.h"
#include "util/assert.h"

namespace kv {

Aligned_Layers::Copy* Aligned_Layers::copy_of(Layer_Description& d)
{
    // Empty or already aligned images return nullptr and are used in place.
    if (d.empty() || rows_aligned(d)) return nullptr;
    Copy copy;
    copy.host = d;
    // The row length is width times pixel size; for example, 100 pixels of 16-byte RGBA float give
    // 1600 bytes.
    copy.memory =
        std::make_unique<Memory_2d_Cpu_OFX_Lazy>(d.width * d.pixel_format.full_size, d.height, effect_);
    copy.aligned = d;
    copy.aligned.data = copy.memory->data();
    copy.aligned.stride = copy.memory->pitch();
    ASSERT(rows_aligned(copy.aligned), "host image memory not aligned to the channel size");
    copy_pixels(copy.host, copy.aligned);
    // Kept in a std::list, so the returned pointer and those in outputs_ stay valid as more copies
    // are added.
    copies_.push_back(std::move(copy));
    d = copies_.back().aligned;
    return &copies_.back();
}

void Aligned_Layers::take(Layer_Description& d)
{
    copy_of(d);
}

void Aligned_Layers::take_output(Layer_Description& d)
{
    // Pixels the effect leaves alone come back as they were.
    if (Copy* copy = copy_of(d)) outputs_.push_back(copy);
}

void Aligned_Layers::write_back()
{
    // Only outputs are written back, from the aligned copy into the host's rows.
    for (Copy* copy : outputs_)
        copy_pixels(copy->aligned, copy->host);
}

} // namespace kv
