#include "util/kernel/kernel_copy_cpu.h"

namespace kv {

#define KV_KERNEL_COPY_INSTANCE(IN, OUT) template class Kernel_Copy<Layer<IN>, Layer<OUT>, Cpu_Pixel>;
KV_KERNEL_COPY_INSTANCES(KV_KERNEL_COPY_INSTANCE)
#undef KV_KERNEL_COPY_INSTANCE

} // namespace kv
