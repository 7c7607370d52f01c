#pragma once
// The image memory a run of kv-render may take (--max-image-memory), and the one rule that counts it.
// Every amount is known from the file headers, the output plan and the plug-in's answers before it is
// allocated: each step of the run adds what it has learnt and is told whether the run still fits, so
// that a run that would not fit is refused before it reads, renders or writes. The amounts that reading
// and writing take are asked of them (Image_File_Info::reading_bytes, write_band_bytes,
// Output_Plan::kept_band_bytes), not restated here.

#include <string>
#include <vector>

#include "image_buffer.h"
#include "image_io.h"
#include "image_write.h"

namespace kv::render {

// What a run holds at its peak, which must stay within the limit:
// - every input as read, and its copy at the processing depth (made when the plug-in fetches it), both
//   held until the run ends;
// - while an input is read, what reading it takes at once besides its image: a band of rows and what
//   the image library decodes at once (Image_File_Info::reading_bytes). That is given back once the
//   input is read, before its copy is made and before the next input is read;
// - the output, at the processing depth;
// - while the output is written, what writing takes: a band of the output's rows (write_band_bytes)
//   and a band of the Source's other channels copied through (Output_Plan::kept_band_bytes).
// The peak is therefore the largest of the moments an input is read (the inputs before it and their
// copies, the input, its reading) and the moment the output is written (every input and its copy, the
// output, writing's bands). peak() states it; each add_ counts one more thing and answers by it.
class Image_Budget {
public:
    Image_Budget(long long limit, host::Pixel_Depth processing) : limit_(limit), processing_(processing) {}

    // Each add_ answers empty when the run's peak with the new amount still fits the limit, else why not
    // (what needs how much, the whole with the images before, the limit; for a message after "cannot
    // read 'FILE': " and the like). An amount that does not fit is not counted.

    // An input about to be read, from its header.
    std::string add_input(const Image_File_Info& info);
    // Writing the output `width` pixels wide as `plan` says: first at the Source's width, before the
    // render; again at the rendered width once known (the wider of the two counts).
    std::string add_writing(const Output_Plan& plan, int width);
    // The output image, once the plug-in has said its size.
    std::string add_output(long long width, long long height);

    // The bytes the run holds at its peak, as counted so far.
    long long peak() const;
    // What writing may take for its bands: the limit less what the run holds besides while it writes.
    long long writing_memory() const;

private:
    struct Input {
        long long as_read = 0; // the image as read
        long long copy = 0;    // its copy at the processing depth
        long long reading = 0; // what reading it takes at once besides the image
    };
    // Empty when the peak fits, else the message, with `need` the bytes just added.
    std::string over_limit(const std::string& what, long long need, const std::string& parts) const;
    // Raises `amount` to `bytes` when the peak then fits; else leaves it and says why.
    std::string grow(long long& amount, long long bytes, const std::string& what,
                     const std::string& suffix = {});
    long long held_while_writing() const; // everything but writing's bands

    long long limit_;
    host::Pixel_Depth processing_;
    std::vector<Input> inputs_;
    long long output_ = 0;
    long long writing_rows_ = 0;
    long long writing_kept_ = 0;
};

} // namespace kv::render
