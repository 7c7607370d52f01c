#pragma once
// The conversion table's requests between the test program and its runner (kv_render_cells): a
// request is a count of words, then each word's length and bytes; an answer is a plain int.

#include <cstddef>
#include <string>
#include <vector>

namespace kv::test {

// Whole buffers over a stream socket, through interruptions; false once the other end has gone.
bool send_all(int fd, const void* data, std::size_t size);
bool receive_all(int fd, void* data, std::size_t size);

bool send_words(int fd, const std::vector<std::string>& words);
bool receive_words(int fd, std::vector<std::string>& words);

} // namespace kv::test
