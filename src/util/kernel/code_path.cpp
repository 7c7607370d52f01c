/*
 * Reports, for each Code_Path, whether this processor runs it and its printable name. On x86-64
 * with a GCC-compatible compiler it asks the processor through the compiler's CPU-feature
 * builtins; elsewhere only the plain path counts as runnable.
 */
#include "util/kernel/code_path.h"

namespace kv {

bool processor_runs(Code_Path path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Sets up the feature data that the __builtin_cpu_supports calls below read.
    __builtin_cpu_init();
    switch (path) {
        case Code_Path::plain: return true;
        case Code_Path::avx2: return __builtin_cpu_supports("avx2");
        // With the subsets every AVX-512 processor since the first desktop and server ones has.
        case Code_Path::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    }
    // A value outside the three enumerators reaches here and counts as not runnable.
    return false;
#else
    return path == Code_Path::plain;
#endif
}

const char* code_path_name(Code_Path path)
{
    switch (path) {
        case Code_Path::plain: return "plain";
        case Code_Path::avx2: return "avx2";
        case Code_Path::avx512: return "avx512";
    }
    return "unknown";
}

} // namespace kv
