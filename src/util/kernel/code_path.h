#pragma once
// The instruction sets that the hot loops (FFT butterflies, Rec. 709 curves) are built for, and
// whether this processor runs each. Every path gives the same bits: the build never contracts a
// multiply and an add, and each vector lane performs the IEEE operations of the plain code. The
// plain path is portable C++ and always there; the others exist on x86-64 only.

namespace kv {

enum class Code_Path { plain, avx2, avx512 };

// Whether this processor runs `path` (plain: always).
bool processor_runs(Code_Path path);

// "plain", "avx2", "avx512".
const char* code_path_name(Code_Path path);

} // namespace kv
