// CtChatEdit: the chat input state. It lives from the interface's start to
// its shutdown, through every game and map, so the chat window can be
// destroyed and made again without losing what the player typed.
//
// History: lines[0] is the oldest. The recall cursor is detached (-1) or
// sits right after line cursor - 1 (the line last recalled); `current` is
// the line last added, or a recalled line that was sent again unchanged. A
// recalled line sent unchanged is not added again: that is how the history
// avoids filling with repeats while keeping deliberate ones.
//
// Completion names: encoded texts (string 8 with the name as literal 7),
// each with its terminator, one after the other. They are rebuilt only while
// the game view is open, and announced only when they changed.
#include "Products/Kv/State/CtApi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/StateMsg.h"

namespace {

constexpr uint32_t kNameText = 8;
constexpr uint32_t kNotifyFriend = 38;
constexpr uint32_t kNotifyServerNotice = 44;

struct SavedText {
    TArray<char16_t> text;
    uint32_t focus = 0;
};

struct ChatEdit {
    std::deque<std::u16string> lines;
    int32_t cursor = -1;
    int32_t current = -1;
    std::deque<std::u16string> whisperNames;
    TArray<uint16_t> names;
    bool completion = false;
    SavedText saved[2];
};

ChatEdit g_edit;

void SetSaved(SavedText* saved, const char16_t* text, uint32_t focus)
{
    ED_ASSERT(text != nullptr);
    saved->text.Shrink(0);
    saved->text.Append(text, StrLenW(text) + 1);
    saved->focus = focus;
}

uint32_t LoadSaved(const SavedText& saved, TArray<char16_t>* out)
{
    ED_ASSERT(out != nullptr && saved.text.Count() >= 1);
    out->Shrink(0);
    out->Append(saved.text.Data(), saved.text.Count());
    return saved.focus;
}

// The cursor position right after the current line, or after the newest.
int32_t AttachPoint()
{
    return g_edit.current >= 0 ? g_edit.current + 1 : static_cast<int32_t>(g_edit.lines.size());
}

void AppendName(TArray<uint16_t>* names, const char16_t* name)
{
    const TextParam param = TextParam::String(7, name);
    const EncodedText text = TextEncodeIdPairs(kNameText, &param, 1);
    names->Append(text, TextLength(text) + 1);
}

bool SameName(const char16_t* a, const char16_t* b) { return StrCmpNW(a, b) == 0; }

uint32_t OwnPlayer()
{
    const ChCliContext* const context = ChCliGetContext();
    return context != nullptr ? context->ownPlayer : 0;
}

} // namespace

void CtChatEditInit()
{
    g_edit.lines.clear();
    g_edit.cursor = -1;
    g_edit.current = -1;
    g_edit.whisperNames.clear();
    g_edit.names.Free();
    g_edit.completion = false;
    for (SavedText& saved : g_edit.saved)
        SetSaved(&saved, u"", 0);
    EvtRegisterHandler(EVT_NETWORK, CtChatEditOnEvent, 0);
}

void CtChatEditShutdown()
{
    g_edit.whisperNames.clear();
    g_edit.lines.clear();
    g_edit.cursor = -1;
    g_edit.current = -1;
    // Not even the terminator is left: the texts are not loaded again
    // before the next start.
    for (SavedText& saved : g_edit.saved) {
        saved.text.Free();
        saved.focus = 0;
    }
    CtChatEditRebuildNames();
    EvtUnregisterHandler(EVT_NETWORK, CtChatEditOnEvent);
}

void CtChatEditEnterGame()
{
    g_edit.completion = true;
    CtChatEditRebuildNames();
}

void CtChatEditLeaveGame() { g_edit.completion = false; }

void CtChatEditRebuildNames()
{
    if (!g_edit.completion)
        return;
    TArray<uint16_t> names;
    const char16_t* own = GuCliGetOwnMemberName();
    if (own == nullptr)
        own = u"";

    for (const std::u16string& name : g_edit.whisperNames)
        if (!SameName(name.c_str(), own))
            AppendName(&names, name.c_str());

    const uint32_t ownPlayer = OwnPlayer();
    const uint32_t players = PyCliGetPartyPlayerCount(0);
    for (uint32_t k = 0; k < players; ++k) {
        const PyCliPlayer* const player = PyCliGetPartyPlayer(0, k);
        if (player == nullptr || (player->flags & 1) == 0 || player->player == ownPlayer)
            continue;
        const char16_t* const name = CharCliGetPlayerAltName(player->player);
        if (name == nullptr)
            continue;
        // Only what follows a word opening with '(' or '[' is lost.
        const uint32_t n = StrLenW(name) + 1;
        std::u16string cut(n, u'\0');
        CtParseWord(cut.data(), name, n);
        AppendName(&names, cut.c_str());
    }

    uint32_t cursor = 0;
    while (const FriendRecord* const friendRecord = FriendNext(&cursor))
        if (friendRecord->status != 0 && !SameName(friendRecord->characterName, own))
            AppendName(&names, friendRecord->characterName);

    cursor = 0;
    while (const GuCliMember* const member = GuCliNextMember(&cursor))
        if (member->online != 0 && !SameName(member->characterName, own))
            AppendName(&names, member->characterName);

    const bool same = names.Count() == g_edit.names.Count() &&
                      (names.Count() == 0 ||
                       std::equal(names.begin(), names.end(), g_edit.names.begin()));
    g_edit.names = names;
    names.Free();
    if (!same)
        StateMsgSend<UI_MSG_CHAT_NAMES>(g_edit.names);
}

void CtChatEditAddHistory(const char16_t* line)
{
    ED_ASSERT(line != nullptr && line[0] != 0);
    if (g_edit.cursor >= 1) {
        g_edit.current = g_edit.cursor - 1;
        if (g_edit.lines[g_edit.current] == line)
            return;
    } else {
        g_edit.current = -1;
    }
    g_edit.lines.emplace_back(line);
    if (g_edit.lines.size() > CT_HISTORY_MAX) {
        g_edit.lines.pop_front();
        if (g_edit.cursor >= 1)
            --g_edit.cursor;
    }
    g_edit.current = static_cast<int32_t>(g_edit.lines.size()) - 1;
}

const char16_t* CtChatEditHistoryPrev()
{
    if (g_edit.lines.empty())
        return nullptr;
    if (g_edit.cursor < 0)
        g_edit.cursor = AttachPoint();
    else if (g_edit.cursor >= 2)
        --g_edit.cursor;
    else
        g_edit.cursor = 1;
    return g_edit.lines[g_edit.cursor - 1].c_str();
}

const char16_t* CtChatEditHistoryNext()
{
    if (g_edit.lines.empty())
        return nullptr;
    if (g_edit.cursor < 0)
        g_edit.cursor = AttachPoint();
    if (g_edit.cursor >= static_cast<int32_t>(g_edit.lines.size()))
        return nullptr;
    ++g_edit.cursor;
    return g_edit.lines[g_edit.cursor - 1].c_str();
}

void CtChatEditHistoryReset() { g_edit.cursor = -1; }

void CtChatEditAddWhisperName(const char16_t* name)
{
    ED_ASSERT(name != nullptr);
    for (auto it = g_edit.whisperNames.begin(); it != g_edit.whisperNames.end(); ++it) {
        if (StrCmpNW(it->c_str(), name, CT_NAME_COMPARE_CHARS) == 0) {
            std::u16string known = std::move(*it);
            g_edit.whisperNames.erase(it);
            g_edit.whisperNames.push_front(std::move(known));
            return;
        }
    }
    if (g_edit.whisperNames.size() >= CT_WHISPER_NAMES_MAX)
        g_edit.whisperNames.pop_back();
    g_edit.whisperNames.emplace_front(name);
    CtChatEditRebuildNames();
}

const char16_t* CtChatEditGetReplyName()
{
    return g_edit.whisperNames.empty() ? nullptr : g_edit.whisperNames.front().c_str();
}

void CtChatEditGetNames(TArray<uint16_t>* out)
{
    ED_ASSERT(out != nullptr);
    *out = g_edit.names;
}

void CtChatEditSaveText1(const char16_t* text, uint32_t focus) { SetSaved(&g_edit.saved[0], text, focus); }
void CtChatEditSaveText2(const char16_t* text, uint32_t focus) { SetSaved(&g_edit.saved[1], text, focus); }
uint32_t CtChatEditLoadText1(TArray<char16_t>* out) { return LoadSaved(g_edit.saved[0], out); }
uint32_t CtChatEditLoadText2(TArray<char16_t>* out) { return LoadSaved(g_edit.saved[1], out); }

void CtChatEditOnEvent(const EvtEvent* event, const void* data)
{
    if (event == nullptr || data == nullptr || event->size < 4)
        return;
    uint32_t code;
    std::memcpy(&code, data, sizeof code);
    if (code == kNotifyFriend || code == kNotifyServerNotice)
        CtChatEditRebuildNames();
}
