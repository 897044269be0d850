// VnText: see the header.
#include "Products/Kv/Windows/Vendor/VnText.h"

#include <string>

std::u16string VnMarkupLiteral(const char16_t* name)
{
    const std::u16string text = name != nullptr ? name : u"";
    // Null and empty names come back empty, without a tag.
    if (text.empty()) return text;
    // Counts UTF-16 units, so a surrogate pair adds 2.
    const std::string count = std::to_string(text.size());
    return u"<quote=" + std::u16string(count.begin(), count.end()) + u">" + text;
}
