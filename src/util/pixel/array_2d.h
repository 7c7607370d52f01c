#pragma once
// A non-owning view of a 2-D array of plain elements, and a triple of values.

#include <cstdint>

namespace kv {

template <class T>
struct Array_2d {
    T* data = nullptr;
    int64_t pitch = 0;  // bytes between row starts
    int64_t width = 0;  // elements per row
    int64_t height = 0; // rows

    T* row(int64_t j) const { return reinterpret_cast<T*>(reinterpret_cast<char*>(data) + j * pitch); }
    T& at(int64_t i, int64_t j) const { return row(j)[i]; }
};

template <class T>
struct Vector_3 {
    T x{};
    T y{};
    T z{};
};

static_assert(sizeof(Vector_3<float>) == 12);

} // namespace kv
