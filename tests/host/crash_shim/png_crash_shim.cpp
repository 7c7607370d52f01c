// A reader that crashes, for the tests of what kv-render leaves when a library it runs crashes
// (tests/host/render/kv_render_crash_test.cpp): preloaded into kv-render, it takes the place of libpng's
// row reading, which the image library's PNG reader calls (png_read_row row by row, png_read_image for
// an interlaced file), and raises the signal whose number KV_CRASH_SIGNAL holds, as a crash there would.
#include <csignal>
#include <cstdlib>

namespace {

void crash()
{
    const char* number = std::getenv("KV_CRASH_SIGNAL");
    std::raise(number ? std::atoi(number) : SIGSEGV);
    std::abort(); // a signal that did not end the program
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void png_read_row(void*, unsigned char*, unsigned char*)
{
    crash();
}

__attribute__((visibility("default"))) void png_read_image(void*, unsigned char**)
{
    crash();
}

} // extern "C"
