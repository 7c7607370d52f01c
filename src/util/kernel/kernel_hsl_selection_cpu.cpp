#include "util/kernel/kernel_hsl_selection_cpu.h"

namespace kv {

template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Hsl_Selection<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
