#include "image_budget.h"

#include "render_text.h"

namespace kv::render {

std::string Image_Budget::take(long long bytes, const std::string& what, const std::string& parts)
{
    if (used_ + bytes <= limit_) {
        used_ += bytes;
        return {};
    }
    std::string why = what + " need " + bytes_text(bytes) + " of image memory";
    if (!parts.empty() || used_ > 0) {
        why += " (" + parts;
        if (used_ > 0)
            why += (parts.empty() ? "" : "; ") + bytes_text(used_ + bytes) + " with the images before";
        why += ")";
    }
    return why + ", over the limit of " + bytes_text(limit_) + "; --max-image-memory SIZE raises it";
}

} // namespace kv::render
