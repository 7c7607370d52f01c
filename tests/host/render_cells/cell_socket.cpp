/*
 * Blocking transfers of whole buffers over a stream socket, resumed after partial transfers and
 * EINTR, with a framing of word lists on top: a 32-bit count, then each word's 32-bit length and
 * bytes, all in the machine's own byte order.
 */
#include "cell_socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace kv::test {

bool send_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_all(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed before the buffer filled.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_words(int fd, const std::vector<std::string>& words)
{
    const auto count = static_cast<std::uint32_t>(words.size());
    if (!send_all(fd, &count, sizeof count)) return false;
    for (const std::string& w : words) {
        const auto length = static_cast<std::uint32_t>(w.size());
        if (!send_all(fd, &length, sizeof length) || !send_all(fd, w.data(), w.size())) return false;
    }
    return true;
}

bool receive_words(int fd, std::vector<std::string>& words)
{
    std::uint32_t count = 0;
    if (!receive_all(fd, &count, sizeof count)) return false;
    // On failure `words` keeps all count entries, and those not yet read stay empty.
    words.assign(count, {});
    for (std::string& w : words) {
        std::uint32_t length = 0;
        if (!receive_all(fd, &length, sizeof length)) return false;
        w.resize(length);
        if (!receive_all(fd, w.data(), length)) return false;
    }
    return true;
}

} // namespace kv::test
