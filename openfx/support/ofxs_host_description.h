#pragma once
// What the host says about itself, read from the host descriptor when the library is loaded.

#include <string>
#include <vector>

namespace OFX {

struct ImageEffectHostDescription {
    std::string hostName; // the host's unique application id (OfxPropName), "" when it gives none
    std::string hostLabel;
    std::vector<int> hostVersion;
    bool isBackground = false;
    bool supportsTiles = true;
    bool supportsMultiResolution = true;
    bool temporalClipAccess = false;
    bool supportsMultipleClipDepths = false;
    bool supportsMultipleClipPARs = false;
};

// The description of the host that loaded the library, or null before the load action.
const ImageEffectHostDescription* getImageEffectHostDescription();

} // namespace OFX
