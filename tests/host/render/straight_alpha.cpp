/*
 * Derives an image's premultiplied colour, and its colour as dividing by alpha restores it,
 * through one helper that multiplies every channel but alpha by a function of that pixel's alpha.
 */
#include "straight_alpha.h"

namespace kv::test {
namespace {

// Colour times `scale(alpha)`, alpha as it is.
template <class Scale>
Known_Image scaled_colour(const Known_Image& straight, Scale scale)
{
    Known_Image k = straight;
    const int alpha = straight.alpha();
    // An image without alpha (alpha() below 0) skips the loop and comes back unchanged.
    for (int y = 0; y < k.height && alpha >= 0; ++y)
        for (int x = 0; x < k.width; ++x)
            for (int c = 0; c < k.count(); ++c)
                if (c != alpha) k.at(x, y, c) *= scale(straight.at(x, y, alpha));
    return k;
}

} // namespace

Known_Image premultiplied(const Known_Image& straight)
{
    return scaled_colour(straight, [](double a) { return a; });
}

Known_Image covered(const Known_Image& straight)
{
    return scaled_colour(straight, [](double a) { return a == 0 ? 0.0 : 1.0; });
}

} // namespace kv::test
