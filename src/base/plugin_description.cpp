/*
 * Stores one effect's identity as passed; the four version numbers fill the array in the order
 * major, minor, micro, build.
 */
#include "base/plugin_description.h"

namespace kv {

Plugin_Description::Plugin_Description(const std::string& label_, const std::string& grouping_,
                                       std::uint32_t version_major, std::uint32_t version_minor,
                                       std::uint32_t version_micro, std::uint32_t version_build,
                                       const std::string& description_, const std::string& identifier_)
    : label(label_),
      grouping(grouping_),
      version{version_major, version_minor, version_micro, version_build},
      description(description_),
      identifier(identifier_)
{}

} // namespace kv
