// The creation tests' fakes (see the header).
#include "Products/Kv/Ui/Tests/Create/CreateFakes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelCompositeData.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"

// Answers the client, sound, composite, engine and archive calls of the code under test from one
// CreateFakeState held in a function static. A test fills the answer fields before it drives a
// frame; the fakes look their answers up there and append what they are told to the vectors, which
// the test reads afterwards. The frame procedures record chosen messages the same way and hand the
// ones they don't answer to FrCallBaseProc. The state outlives a test, so CreateFakesReset has to
// run between tests.
CreateFakeState& CreateFakes()
{
    static CreateFakeState state;
    return state;
}

// Assigns over the same object, so a reference taken from CreateFakes() stays valid while its
// contents go back to the defaults.
void CreateFakesReset() { CreateFakes() = CreateFakeState{}; }

void CreateSetCompositeCount(uint32_t kind, uint32_t race, uint32_t profession, uint32_t count)
{
    // CompositeDataGetList packs its key the same way, so change both together. Race and
    // profession must stay below 256 or they run into the next field: kind 10, race 2, profession
    // 3 gives 0xA0203.
    CreateFakes().compositeCounts[kind << 16 | race << 8 | profession] = count;
}

std::string CreatePresentFilePath()
{
    // The lambda runs on the first call only; later calls return the stored path without writing
    // the file again.
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "kv-create-present.bin";
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fputs("present", f);
            std::fclose(f);
        }
        return p.string();
    }();
    return path;
}

uint32_t CreatePregameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    CreateFakeState& s = CreateFakes();
    // Recorded ahead of the switch, so a message answered below is listed here too. Ids below 64
    // or from 0x10000000 up are left out.
    if (record->message >= 64 && record->message < 0x10000000) s.pregameMessages.push_back(record->message);
    switch (record->message) {
    case UI_PREGAME_MSG_NEW_APPEARANCE: s.appearances.push_back(uint32_t(arg)); return 0;
    case UI_PREGAME_MSG_NEW_ITEM: {
        // Here arg is a pointer to two words, not a value; they are copied out during the call.
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        s.items.emplace_back(words[0], words[1]);
        return 0;
    }
    case UI_PREGAME_MSG_CAMERA: s.cameras.push_back(uint32_t(arg)); return 0;
    case UI_PREGAME_MSG_NEW_SLOT:
        if (out != nullptr) *static_cast<int32_t*>(out) = s.newSlot;
        return 0;
    default: return FrCallBaseProc(record, arg, out);
    }
}

// The game-state client ----------------------------------------------------------------

void CharCliSendRequest88(uint32_t a, uint32_t b) { CreateFakes().requests.push_back({88, a, b, {}}); }
void ItCliSendRequest125(uint32_t a, uint32_t b) { CreateFakes().requests.push_back({125, a, b, {}}); }
void MsCliSendCreateCharacter(const char16_t* name, const uint8_t value[8])
{
    uint32_t words[2] = {};
    // Copies the eight bytes into two words without needing value to be aligned; they become a and
    // b of the request.
    std::memcpy(words, value, 8);
    uint32_t n = 0;
    while (n < 20 && name[n] != 0) ++n;
    // The name is cut at its terminator or after 20 characters, whichever comes first, so a full
    // 20-character name needs no terminator.
    CreateFakes().requests.push_back({132, words[0], words[1], std::u16string(name, n)});
}
uint32_t CharCliGetPlayerAgentId() { return CreateFakes().playerAgent; }
uint32_t CharCliGetControlledAgentId() { return CreateFakes().controlledAgent; }
bool ItCliHasOwnInventory() { return CreateFakes().inventory != 0; }
uint32_t ItCliGetOwnInventoryId() { return CreateFakes().inventory; }
// Clears usable on each path, even when an item is found, so callers always see 0 there. A key
// other than the test's inventory finds nothing.
uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    *usable = 0;
    if (key != CreateFakes().inventory) return 0;
    const auto it = CreateFakes().equipped.find(slot);
    return it != CreateFakes().equipped.end() ? it->second : 0;
}
uint32_t ItCliGetItemEquipSlot(uint32_t item)
{
    const auto it = CreateFakes().itemSlots.find(item);
    // An item the test did not list answers 9 rather than 0, which keeps it apart from one listed
    // with slot 0.
    return it != CreateFakes().itemSlots.end() ? it->second : 9;
}
bool ItCliIsItemKnown(uint32_t id) { return CreateFakes().knownItems.count(id) != 0; }
uint32_t ItCliGetItemClass(uint32_t item)
{
    const auto it = CreateFakes().itemClasses.find(item);
    return it != CreateFakes().itemClasses.end() ? it->second : 0;
}

// The doll, colour picker and item image controls: plain frames recording
// what they are told.
uint32_t GmDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Recording comes before the range test, because a control message returns 0 there and goes no
    // further.
    if (record->message == 65) CreateFakes().dollWords.emplace_back(record->frame, uint32_t(arg));
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}
uint32_t GmCtlColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The cast to a signed index keeps negative values, so an argument of -1 is recorded as -1.
    if (record->message == 65) CreateFakes().colorSelects.emplace_back(record->frame, int32_t(arg));
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}
uint32_t GmCtlItemImageProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The item is the second word of the record arg points to; a null arg records nothing.
    if (record->message == 69 && arg != 0)
        CreateFakes().iconItems.emplace_back(record->frame, reinterpret_cast<const uint32_t*>(arg)[1]);
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI) return 0;
    return FrCallBaseProc(record, arg, out);
}
// Sound, text, composites and the engine ---------------------------------------------------

void SndSetMusicParams(uint32_t valueA, uint32_t value) { CreateFakes().music.emplace_back(valueA, value); }
void TextSetDecodeOption(uint32_t value) { CreateFakes().decodeOptions.push_back(value); }

const uint16_t* CompositeDataGetList(uint32_t kind, uint32_t race, uint32_t profession, uint32_t* count)
{
    // The ids are all zero, so tests can rely on the count but not on the entries. A count set
    // above 64 would let callers read past the array.
    static const uint16_t kIds[64] = {};
    const auto it = CreateFakes().compositeCounts.find(kind << 16 | race << 8 | profession);
    *count = it != CreateFakes().compositeCounts.end() ? it->second : 0;
    // An empty or unset list gives null along with a count of 0.
    return *count != 0 ? kIds : nullptr;
}
void CompositeCollectItemFiles(uint32_t, const uint32_t*, std::vector<uint32_t>*) {}
void CompositeUpdate() { ++CreateFakes().compositeUpdates; }
void CompositeReset() { ++CreateFakes().compositeReleases; }
void ModelUpdateTime(float seconds) { CreateFakes().modelSeconds += seconds; }
uint32_t GrDeviceGetResetCount(HGrDevice) { return CreateFakes().resetCount; }
void GrTextureSetThrottle(uint32_t on) { CreateFakes().throttle.push_back(on); }

// The local archive (while the test says there is one): a file id is
// present when the test says so; a present
// file opens a real disk file, so the real availability check and close
// apply to it.
void* ArchiveGetDefaultNative()
{
    static int archive = 0;
    // The static's address serves only as a non-null handle; there is no archive data behind it.
    return CreateFakes().archive ? &archive : nullptr;
}
HFile FileOpenId(uint32_t id, uint32_t flags, uint32_t* error)
{
    // Noted before the presence check, so failed opens are listed as well.
    CreateFakes().opened.push_back(id);
    if (CreateFakes().presentFiles.count(id) == 0) {
        if (error != nullptr) *error = 2;
        return 0;
    }
    const std::string path = CreatePresentFilePath();
    // Widens one char at a time, which fits an ASCII path.
    const std::u16string wide(path.begin(), path.end());
    const HFile file = FileOpen(wide.c_str(), flags, error);
    // Remembers which id the handle stands for, since FileIsAvailable is given only the handle.
    if (file != 0) CreateFakes().openFiles[file] = id;
    return file;
}
// A present file is complete unless the test says it still loads.
bool FileIsAvailable(HFile file)
{
    // A handle FileOpenId did not give is never available. loadingFiles is read on each call, so a
    // test can finish a load by erasing the id while the file stays open.
    const auto it = CreateFakes().openFiles.find(file);
    return it != CreateFakes().openFiles.end() && CreateFakes().loadingFiles.count(it->second) == 0;
}
