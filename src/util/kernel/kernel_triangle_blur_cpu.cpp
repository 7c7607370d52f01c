#include "util/kernel/kernel_triangle_blur_cpu.h"

namespace kv {

#define KV_KERNEL_TRIANGLE_BLUR_INSTANCE(P) template class Kernel_Triangle_Blur<Layer<P>, Cpu_Pixel>;
KV_KERNEL_TRIANGLE_BLUR_INSTANCES(KV_KERNEL_TRIANGLE_BLUR_INSTANCE)
#undef KV_KERNEL_TRIANGLE_BLUR_INSTANCE

} // namespace kv
