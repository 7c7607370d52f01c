#pragma once
// Probing what each format holds (format_holdings.h): small files written in each layout and sample
// type, by the library's writers and by hand (hand_made_files.h), and read back by the library.

#include <filesystem>
#include <vector>

#include "format_holdings.h"

namespace kv::test {

// The holdings of every writer, its files made in `folder`.
std::vector<Holdings> probe_all(const std::filesystem::path& folder);

} // namespace kv::test
