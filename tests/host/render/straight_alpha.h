#pragma once
// Straight colour and the premultiplied Source that holds it, for the tests of formats that store
// straight alpha: a Source made premultiplied must come out as the straight values it was made from.

#include "known_image.h"

namespace kv::test {

// `straight` as a premultiplied image holds it: colour times alpha.
Known_Image premultiplied(const Known_Image& straight);

// `straight` with colour 0 where alpha is 0: what dividing its premultiplied colour by alpha gives.
Known_Image covered(const Known_Image& straight);

} // namespace kv::test
