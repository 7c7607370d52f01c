#include "util/kernel/kernel_draw_iris_cpu.h"

namespace kv {

#define KV_KERNEL_DRAW_IRIS_INSTANCE(OUT, IRIS) \
    template class Kernel_Draw_Iris<Layer<OUT>, Layer<IRIS>, Cpu_Pixel>;
KV_KERNEL_DRAW_IRIS_INSTANCES(KV_KERNEL_DRAW_IRIS_INSTANCE)
#undef KV_KERNEL_DRAW_IRIS_INSTANCE

} // namespace kv
