// UiKit: the frame-tree dump and its query.
#include <cstdio>

#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"

namespace {

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\u%04x", unsigned(c));
            out += unit;
        }
    }
    return out;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 stays "0.5", 320 stays "320" and
// 1234567 becomes "1.23457e+06". Smaller differences do not show in a dump.
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

} // namespace

uint32_t UiKitNameHash(const char16_t* name) { return StrHashIW(name); }

// Layout is settled before content is updated, so rectangles and texts are read from finished
// work. The handle must name a live frame, as it is resolved and read without a check. Children
// are read by recursion.
UiKitNode UiKitSnapshot(HFrame frame)
{
    FrDrainLayoutQueue();
    FrContentUpdate(0);
    const CFrame* const f = FrResolve(frame);
    UiKitNode node;
    node.childId = f->rel.childId;
    node.nameHash = f->rel.nameHash;
    for (int i = 0; i < 4; ++i) node.rect[i] = f->rect.outer[i];
    node.shown = FrIsShown(frame) != 0;
    node.enabled = FrIsEnabled(frame) != 0;
    node.opacity = f->content.opacity;
    node.texts = UiKitDrawnTexts(frame);
    node.keys = FrKeyRegistrationCount(frame);
    const TArray<uint32_t> ids = FrMsgRegisteredIds(f);
    for (uint32_t id : ids) node.broadcasts.push_back(id);
    for (const CFrame* child = FrFirstChild(f, FR_ORDER_CREATED); child != nullptr;
         child = FrNextSibling(child, FR_ORDER_CREATED))
        node.children.push_back(UiKitSnapshot(FrHandleOf(child)));
    return node;
}

std::string UiKitDumpJson(const UiKitNode& node)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%08x", node.nameHash);
    std::string out = "{\"id\": " + std::to_string(node.childId) + ", \"name\": \"" + name + "\", \"rect\": [";
    // The separator goes before every item but the first, here and in the lists below, so an empty
    // list is written as [].
    for (int i = 0; i < 4; ++i) out += (i ? ", " : "") + Number(node.rect[i]);
    out += std::string("], \"shown\": ") + (node.shown ? "true" : "false") +
           ", \"enabled\": " + (node.enabled ? "true" : "false") + ", \"opacity\": " + Number(node.opacity) +
           ", \"texts\": [";
    for (size_t i = 0; i < node.texts.size(); ++i) out += (i ? ", \"" : "\"") + Utf8(node.texts[i]) + "\"";
    out += "], \"keys\": " + std::to_string(node.keys) + ", \"broadcasts\": [";
    for (size_t i = 0; i < node.broadcasts.size(); ++i) out += (i ? ", " : "") + std::to_string(node.broadcasts[i]);
    out += "], \"children\": [";
    for (size_t i = 0; i < node.children.size(); ++i) out += (i ? ", " : "") + UiKitDumpJson(node.children[i]);
    return out + "]}";
}

// An empty path gives the node itself. The result points into the given tree and is valid only as
// long as that tree is.
const UiKitNode* UiKitQuery(const UiKitNode& node, std::initializer_list<int32_t> path)
{
    const UiKitNode* at = &node;
    for (int32_t id : path) {
        const UiKitNode* next = nullptr;
        // Where siblings share an id, the one created first is taken.
        for (const UiKitNode& child : at->children) {
            if (child.childId == id) {
                next = &child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        at = next;
    }
    return at;
}
