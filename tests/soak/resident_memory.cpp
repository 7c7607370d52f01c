/*
 * Asks the operating system how much of this process is resident in RAM. On macOS it reads
 * task_info's basic info for the current task, on Linux it reads the resident page count from
 * /proc/self/statm and multiplies it by the page size, and on any other system it answers -1.
 */
#include "resident_memory.h"

#include <cstdio>

#if defined(__APPLE__)
#include <mach/mach.h>
#elif defined(__linux__)
#include <unistd.h>
#endif

namespace kv::test {

long long resident_memory_bytes()
{
#if defined(__APPLE__)
    mach_task_basic_info_data_t info{};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info), &count) !=
        KERN_SUCCESS)
        return -1;
    return static_cast<long long>(info.resident_size);
#elif defined(__linux__)
    // The second field of statm: resident pages.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long long size = 0, resident = 0;
    // Both fields must be parsed; a short or unreadable file counts as "not told" (-1) rather than
    // as zero.
    const int read = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    if (read != 2) return -1;
    // statm counts pages, not bytes: for example 5000 resident pages at a 4096-byte page give
    // 20,480,000 bytes.
    return resident * static_cast<long long>(sysconf(_SC_PAGESIZE));
#else
    return -1;
#endif
}

} // namespace kv::test
