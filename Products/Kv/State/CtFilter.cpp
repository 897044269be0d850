// CtFilter: texts cleaned for display. The character filter of the game text
// tables runs first; with the overwrite flag, every occurrence of each word
// of the "ChatFilter" section of the message-of-the-day file (data archive
// file 10) is then overwritten with '-', comparing A-Z without regard to
// case. Later words are searched in the already overwritten text.
//
// The word list is loaded once, on the first overwrite after the account
// session has stored the message-of-the-day file; until then nothing is
// overwritten and loading is tried again on the next call. A file that
// cannot be loaded leaves an empty list and is not read again.
#include "Products/Kv/State/CtApi.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Text/ConstFilterChat.h"

namespace {

constexpr uint32_t kMotdFileId = 10;
constexpr uint32_t kWordChunk = 128;

struct Filter {
    TArray<char16_t> words{kWordChunk};   // each word with its terminator; an empty word ends the list
    bool loaded = false;
};

Filter g_filter;

// Loads the word list once the file is there; false while it is not.
bool Load()
{
    if (g_filter.loaded)
        return true;
    if (GcGetMotdState() != 0 || ArchiveGetDefaultNative() == nullptr)
        return false;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kMotdFileId, name);
    const HProfile profile = ProfileCreate();
    if (ProfileLoad(profile, name) != 0) {
        const HProfKeyEnum keys = ProfileKeyEnumOpen(profile, u"ChatFilter");
        while (const char16_t* word = ProfileKeyEnumNext(keys)) {
            if (word[0] == 0)
                break;
            g_filter.words.Append(word, StrLenW(word) + 1);
        }
        HandleClose(keys);
    } else {
        LogMsg(LOG_LEVEL_WARNING, "Failed to load message of the day file.");
    }
    HandleClose(profile);
    g_filter.words.Add(0);
    g_filter.loaded = true;
    return true;
}

// The first occurrence of word at or after text (StrStrIW: A-Z without
// regard to case), as a position in text; null when none.
char16_t* Find(char16_t* text, const char16_t* word)
{
    const char16_t* const found = StrStrIW(text, word);
    return found != nullptr ? text + (found - text) : nullptr;
}

} // namespace

void CtFilterText(uint32_t level, uint32_t overwrite, char16_t* text)
{
    ED_ASSERT(text != nullptr && level <= 3);
    ConstFilterChatText(level, text);
    if (overwrite == 0 || !Load())
        return;
    for (const char16_t* word = g_filter.words.Data(); word != nullptr && word[0] != 0;
         word += StrLenW(word) + 1) {
        const uint32_t length = StrLenW(word);
        // Every occurrence: a word listed to be hidden is hidden wherever it
        // stands, not only the first time.
        for (char16_t* at = Find(text, word); at != nullptr; at = Find(at + length, word))
            for (uint32_t i = 0; i < length; ++i)
                at[i] = u'-';
    }
}

void CtFilterReset()
{
    g_filter.words.Free();
    g_filter.loaded = false;
}
