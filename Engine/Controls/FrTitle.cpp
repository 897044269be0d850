// Caption texts: each frame's title and title hint, kept as encoded game
// texts and decoded in the background. A text reads as empty until its
// display text arrives; then content layer 2 of the frame (where classes
// draw their caption) is rebuilt.
//
// Invariants:
// - A frame has an entry from its first FrSetTitle or FrSetTitleHint until
//   its teardown, which removes the entry and cancels its pending decodes.
// - At most one decode is pending per text: setting a text again cancels the
//   pending one, so an older text never overwrites a newer one.
// Main event context's thread only.
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

struct Caption {
    std::vector<uint16_t> encoded;   // empty: no text
    std::u16string display;
    bool decoded = false;
};

struct TitleEntry {
    Caption title;
    Caption hint;
};

std::map<const CFrame*, TitleEntry>& Table()
{
    static std::map<const CFrame*, TitleEntry> table;
    return table;
}

constexpr uint32_t kCaptionLayer = 1u << 2;

void Done(uintptr_t context, const char16_t* text, bool hint)
{
    const auto* frame = reinterpret_cast<const CFrame*>(context);
    auto it = Table().find(frame);
    if (it == Table().end()) return;
    Caption& caption = hint ? it->second.hint : it->second.title;
    caption.display = text != nullptr ? text : u"";
    caption.decoded = true;
    FrContentInvalidate(const_cast<CFrame*>(frame), kCaptionLayer);
}

void TitleDone(uintptr_t context, const char16_t* text) { Done(context, text, false); }
void HintDone(uintptr_t context, const char16_t* text) { Done(context, text, true); }

void Request(const CFrame* frame, Caption& caption, bool hint)
{
    const TextDecodeCallback callback = hint ? HintDone : TitleDone;
    const auto context = reinterpret_cast<uintptr_t>(frame);
    TextDecodeCancel(callback, context);
    caption.display.clear();
    caption.decoded = false;
    if (caption.encoded.empty()) return;
    TextDecodeRequest(caption.encoded.data(), callback, context);
}

void Set(HFrame frame, EncodedText text, bool hint)
{
    ED_ASSERT(frame != 0 && text != nullptr);
    const CFrame* const record = FrResolve(frame);
    if (!TextIsValidEncoded(text)) {
        LogMsg(LOG_LEVEL_WARNING, "Fr: invalid encoded %s for frame %u dropped", hint ? "title hint" : "title", frame);
        return;
    }
    Caption& caption = hint ? Table()[record].hint : Table()[record].title;
    caption.encoded.assign(text, text + TextLength(text) + 1);
    Request(record, caption, hint);
}

const char16_t* Get(HFrame frame, bool hint)
{
    auto it = Table().find(FrResolve(frame));
    if (it == Table().end()) return u"";
    const Caption& caption = hint ? it->second.hint : it->second.title;
    return caption.decoded ? caption.display.c_str() : u"";
}

} // namespace

void FrSetTitle(HFrame frame, EncodedText text) { Set(frame, text, false); }
void FrSetTitleHint(HFrame frame, EncodedText text) { Set(frame, text, true); }
const char16_t* FrGetTitle(HFrame frame) { return Get(frame, false); }
const char16_t* FrGetTitleHint(HFrame frame) { return Get(frame, true); }

void FrNonClientRefreshTitles()
{
    for (auto& [frame, entry] : Table())
        if (!entry.title.encoded.empty()) Request(frame, entry.title, false);
}

void FrTitleTeardown(CFrame* frame)
{
    auto it = Table().find(frame);
    if (it == Table().end()) return;
    const auto context = reinterpret_cast<uintptr_t>(frame);
    TextDecodeCancel(TitleDone, context);
    TextDecodeCancel(HintDone, context);
    Table().erase(it);
}
