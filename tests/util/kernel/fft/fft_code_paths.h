#pragma once
// Running a test on every FFT code path: a value-parameterised test takes each path in turn, selects
// it for its duration and skips the paths this processor cannot run (the plain path runs everywhere).
//
//   class My_Test : public ::testing::TestWithParam<Fft_Code_Path> {};
//   TEST_P(My_Test, Something)
//   {
//       const test::Fft_Path_Selection use(GetParam());
//       if (!use.selected()) GTEST_SKIP() << use.why_not();
//       ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Paths, My_Test, ::testing::ValuesIn(test::all_fft_code_paths),
//                            test::fft_code_path_label);

#include <gtest/gtest.h>

#include <string>

#include "util/kernel/fft/kernel_fft_lanes.h"

namespace kv::test {

inline constexpr Fft_Code_Path all_fft_code_paths[] = {Fft_Code_Path::plain, Fft_Code_Path::avx2,
                                                       Fft_Code_Path::avx512};

inline std::string fft_code_path_label(const ::testing::TestParamInfo<Fft_Code_Path>& info)
{
    return fft_code_path_name(info.param);
}

// Selects `path` until destroyed, then puts back the path that was in use. Nothing changes when the
// processor cannot run `path`: selected() says so.
class Fft_Path_Selection {
public:
    explicit Fft_Path_Selection(Fft_Code_Path path)
        : path_(path), previous_(fft_code_path()), selected_(fft_select_code_path(path))
    {}
    ~Fft_Path_Selection() { fft_select_code_path(previous_); }
    Fft_Path_Selection(const Fft_Path_Selection&) = delete;
    Fft_Path_Selection& operator=(const Fft_Path_Selection&) = delete;

    bool selected() const { return selected_; }
    std::string why_not() const
    {
        return std::string("this processor cannot run the ") + fft_code_path_name(path_) + " path";
    }

private:
    Fft_Code_Path path_;
    Fft_Code_Path previous_;
    bool selected_;
};

} // namespace kv::test
