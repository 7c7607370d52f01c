#pragma once
// Kernel_Min_Max: the smallest and the largest value of a one-channel float layer, such as a depth
// buffer. The result starts at (largest finite float, most negative finite float) and keeps those
// values for a layer without data or pixels. Values are compared in float as they are scanned,
// row by row in column order: a value becomes the minimum unless the minimum is below it and the
// maximum unless it is below the maximum, so a NaN replaces both running values and the scan goes
// on from there; a NaN left at the end of the scan is not merged into the result. One iteration
// scans every row (the merge into the result is not synchronised); abort is checked after each row.

#include <cstdint>
#include <string>

#include "util/kernel.h"
#include "util/pixel/layer.h"
#include "util/pixel/pixel.h"
#include "util/render_context.h"
#include "util/thread_iteration.h"

namespace kv {

template <class Layer_Type, class Device>
class Kernel_Min_Max;

template <class P>
class Kernel_Min_Max<Layer<P>, Cpu_Pixel> : public Kernel_Implementation<Cpu_Pixel> {
public:
    struct Parameters_In {
        Layer<P> layer; // one float per pixel
    };
    struct Parameters_Out {
        float min = 0.0f;
        float max = 0.0f;
    };

    Parameters_In in;
    Parameters_Out out;

    std::string name() const override;
    std::int64_t workload() const override;
    void execute(Render_Context render_context) override;
};

extern template class Kernel_Min_Max<Layer<float>, Cpu_Pixel>;

} // namespace kv
