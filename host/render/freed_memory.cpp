#include "freed_memory.h"

#include <cstdlib> // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv::render {

void give_back_freed_memory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace kv::render
