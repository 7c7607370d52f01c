#pragma once
// The image memory a run of kv-render may take (--max-image-memory), counted from the file headers
// before anything is allocated, so that a run that would not fit is refused before it reads or renders.

#include <string>

namespace kv::render {

// The image memory a run takes: every input as read plus its copy at the processing depth, and the
// output. Checked before anything is allocated.
class Image_Budget {
public:
    explicit Image_Budget(long long limit) : limit_(limit) {}

    // Empty when `bytes` more fit (`parts` says what they are made of), else why not.
    std::string take(long long bytes, const std::string& what, const std::string& parts = {});
    // Gives back what was taken for a while (what reading a file takes besides its image).
    void release(long long bytes) { used_ -= bytes; }

    long long left() const { return limit_ - used_; }

private:
    long long limit_;
    long long used_ = 0;
};

} // namespace kv::render
