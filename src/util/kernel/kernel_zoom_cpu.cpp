#include "util/kernel/kernel_zoom_cpu.h"

namespace kv {

#define KV_KERNEL_ZOOM_INSTANCE(IN, OUT) template class Kernel_Zoom<Layer<IN>, Layer<OUT>, Cpu_Pixel>;
KV_KERNEL_ZOOM_INSTANCES(KV_KERNEL_ZOOM_INSTANCE)
#undef KV_KERNEL_ZOOM_INSTANCE

} // namespace kv
