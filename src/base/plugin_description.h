#pragma once
// The identity of one effect: what the host lists it as and registers it under.

#include <array>
#include <cstdint>
#include <string>

namespace kv {

struct Plugin_Description {
    Plugin_Description(const std::string& label, const std::string& grouping, std::uint32_t version_major,
                       std::uint32_t version_minor, std::uint32_t version_micro, std::uint32_t version_build,
                       const std::string& description, const std::string& identifier);

    std::string label;
    std::string grouping;
    // Major, minor, micro, build: registered under the first two, described with the first three.
    std::array<std::uint32_t, 4> version;
    std::string description;
    std::string identifier;
};

} // namespace kv
