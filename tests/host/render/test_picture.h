#pragma once
// The picture of the conversion table's files, in values each sample type holds exactly: colour that
// differs from pixel to pixel and channel to channel (more than 256 colours, so that a palette loses
// some), negative in signed and floating-point formats and beyond 1 in floating-point ones; alpha that
// steps through 0, 0.2 ... 1; a depth Z that grows with x and y. Values are normalised as the image
// library normalises them: an integer code over the largest code of its bits.

#include <string>
#include <vector>

#include "format_holdings.h"

namespace kv::test {

// The value of channel `name` of format `sample` at (x, y).
double picture_value(const std::string& name, int channel, const Sample& sample, int x, int y);

// The picture, top-down and interleaved, with one sample type for every channel or one each. Where
// `within_alpha`, colour is multiplied by alpha (as premultiplied colour is, never above it); else it
// is 0 only where alpha is 0 unless `straight`.
std::vector<double> picture(const std::vector<std::string>& channels, const std::vector<Sample>& samples,
                            int width, int height, bool straight, bool within_alpha = false);

// The largest code of a sample's bits; 0 for floating point.
double largest_code(const Sample& sample);

} // namespace kv::test
