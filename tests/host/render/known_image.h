#pragma once
// Images whose values a test knows from how it made them, never from a reader: the tests of kv-render's
// formats make each input file from one (byte by byte, or with the format's own library) and decode
// each output file into one the same way, so that neither the image library nor kv-render's own output
// is its own reference.

#include <string>
#include <vector>

namespace kv::test {

// Values top-down over the file's pixels and interleaved, each as the image library normalises a
// stored sample: an unsigned integer code over its largest code, a signed one over its largest positive
// code, floating point as it is. Alpha is straight or premultiplied as the file stores it.
struct Known_Image {
    int width = 0;
    int height = 0;
    std::vector<std::string> channels; // "Y", "Y,A", "R,G,B", "R,G,B,A", ...: alpha is named "A"
    std::vector<double> values;

    Known_Image() = default;
    Known_Image(int w, int h, std::vector<std::string> names);
    int count() const { return static_cast<int>(channels.size()); }
    int alpha() const; // the channel named "A", or -1
    double& at(int x, int y, int c);
    double at(int x, int y, int c) const;
};

// The largest code of `bits`-bit samples, unsigned or signed.
double largest_code(int bits, bool is_signed = false);
// A value as a code of `bits` bits, rounded and clamped (the normalised value's code).
unsigned code_of(double value, int bits);

// A picture in `bits`-bit codes (0: floating point, values that half holds exactly, below 0 and above
// 1) for the channels
// named: colour that differs from pixel to pixel and channel to channel (more than 256 colours), each
// row ending in a run of equal values and then one other value (a run-length coder's hardest end),
// alpha that steps through 0, 1 and values between; in signed codes where `is_signed`.
Known_Image known_pattern(int width, int height, const std::vector<std::string>& channels, int bits,
                          bool is_signed = false);

// The channels of a file of `count` (1 to 4) channels, by their places: Y; Y, A; R, G, B; R, G, B, A.
std::vector<std::string> channels_for_count(int count);

// Channels `first` .. `first + count - 1` of `k`, with their names.
Known_Image channels_of(const Known_Image& k, int first, int count);

// The image kv-render renders for a file holding `stored`: colour multiplied by alpha where the file
// stores it straight (colour 0 where alpha is 0); a grey file as R = G = B; alpha 1 without one.
// Four channels R, G, B, A, top-down.
Known_Image as_rendered(const Known_Image& stored, bool straight);

// Checks that kv-render's reading of `path` (its format known by its content, read as a run reads an
// input; "FILE@PART:CHANNELS" as a command line names them, or at `part` where given) gives `expected`
// (as as_rendered gives it), each
// value within `tolerance`; `what` names the case in failures.
void expect_read(const std::string& path, const Known_Image& expected, double tolerance,
                 const std::string& what, const std::string& part = {});

// Checks that copies of `path` cut at `fractions` of its length (0.5, say), and by one byte, are
// refused by kv-render's reading with a message, never read with made-up pixels.
void expect_cut_copies_refused(const std::string& path, const std::vector<double>& fractions,
                               const std::string& what);

// Checks that `a` and `b` have the same size and channels and every value within `tolerance`,
// naming the first that is not.
void expect_same(const Known_Image& a, const Known_Image& b, double tolerance, const std::string& what);

} // namespace kv::test
