#include "util/kernel/kernel_make_solid_cpu.h"

namespace kv {

template class Kernel_Make_Solid<Layer<Pixel_Rgba_F32>, Cpu_Pixel>;
template class Kernel_Make_Solid<Layer<Pixel_Rgba_U16>, Cpu_Pixel>;
template class Kernel_Make_Solid<Layer<Pixel_Rgba_U8>, Cpu_Pixel>;

} // namespace kv
