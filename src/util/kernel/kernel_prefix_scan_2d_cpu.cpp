#include "util/kernel/kernel_prefix_scan_2d_cpu.h"

namespace kv {

#define KV_KERNEL_PREFIX_SCAN_2D_INSTANCE(IN, OUT) \
    template class Kernel_Prefix_Scan_2d<Layer<IN>, Layer<OUT>, Cpu_Pixel>;
KV_KERNEL_PREFIX_SCAN_2D_INSTANCES(KV_KERNEL_PREFIX_SCAN_2D_INSTANCE)
#undef KV_KERNEL_PREFIX_SCAN_2D_INSTANCE

} // namespace kv
