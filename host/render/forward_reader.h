#pragma once
// A file's bytes one after another from a place, read in blocks, for the looks at a whole file before
// the image library reads it (an HDR file's rows, a PNM file's samples).

#include <algorithm>
#include <string>

#include "file_reader.h"

namespace kv::render {

class Forward_Reader {
public:
    Forward_Reader(File_Reader& file, long long from) : f_(file), next_(from) {}

    // The next byte; false at the file's end.
    bool byte(unsigned& b)
    {
        if (at_ == block_.size() && !fill()) return false;
        b = static_cast<unsigned char>(block_[at_++]);
        return true;
    }
    // Where the next byte lies.
    long long offset() const { return next_ - static_cast<long long>(block_.size() - at_); }

private:
    bool fill()
    {
        const long long left = f_.size() - next_;
        if (left <= 0) return false;
        const int bytes = static_cast<int>(std::min<long long>(left, 1 << 16));
        if (!f_.text_at(next_, bytes, block_)) return false;
        next_ += bytes;
        at_ = 0;
        return true;
    }

    File_Reader& f_;
    long long next_;
    std::string block_;
    size_t at_ = 0;
};

} // namespace kv::render
