/*
 * Answers the client, constant-data, text and frame calls that the template code makes, without a
 * running client. Queries read one shared scripted state, and commands append a text line to that
 * state, so a test can compare arguments and call order at once. Tests fill the state through
 * TplFake(), run the code under test, then read the recorded lines. Made texts live in a separate
 * list, and TplFakeReset empties both, so texts and pointers to scripted records must not be used
 * across a reset.
 */
#include "Products/Kv/Windows/Templates/Tests/TemplatesFakes.h"

#include <cstring>
#include <deque>
#include <string>

#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/AcctCliApi.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include <algorithm>
#include "Base/rtl/Handle.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/ConstChar.h"

namespace {

TplFakeState g_tplFake;
// Each made text is one node; its first word is what callers hold.
struct TplFakeNode {
    // Every node holds the same two words, so a text is told apart by its address and not by its
    // contents.
    uint16_t words[2] = {1, 0};
    TplFakeText text;
};
// A deque keeps existing nodes in place when one is added at the end. With a vector, growth would
// move them and break the pointers callers already hold.
std::deque<TplFakeNode> g_tplTexts;

// Looking up an agent that was not scripted adds a zeroed character for it, so the queries built
// on this answer 0, an empty list or an empty name.
TplFakeCharacter& TplFakeCharacterOf(uint32_t agent)
{
    return g_tplFake.characters[agent];
}

}  // namespace

TplFakeState& TplFake()
{
    return g_tplFake;
}

void TplFakeReset()
{
    // Assigning in place keeps references from TplFake() valid, but references to entries inside
    // its maps and lists are lost.
    g_tplFake = TplFakeState{};
    g_tplTexts.clear();
}

const TplFakeText* TplFakeTextOf(EncodedText text)
{
    for (const TplFakeNode& node : g_tplTexts) {
        // The array decays to its address, so this compares pointers. A null text matches no node.
        if (node.words == text)
            return &node.text;
    }
    return nullptr;
}

// Parameters keep the caller's order. Nested texts are stored as pointers only, so they must still
// be alive when a test looks them up.
EncodedText TextEncodeIdPairs(uint32_t id, const TextParam* params, uint32_t count)
{
    TplFakeNode& node = g_tplTexts.emplace_back();
    node.text.id = id;
    for (uint32_t i = 0; i < count; ++i) {
        if (params[i].form == TEXT_PARAM_STRING) {
            // The characters are copied into the node, and the pair below keeps the kind with a
            // null text. There is one plain field per text, so a second string parameter would
            // replace the first.
            node.text.plain = params[i].string;
            node.text.params.emplace_back(params[i].kind, nullptr);
        } else {
            node.text.params.emplace_back(params[i].kind, params[i].form == TEXT_PARAM_TEXT ? params[i].text : nullptr);
        }
    }
    return node.words;
}

EncodedText TextEncodeId(uint32_t id)
{
    return TextEncodeIdPairs(id, nullptr, 0);
}

uint32_t CharCliGetPlayerAgentId() { return g_tplFake.playerAgent; }
bool MsCliIsObserving() { return g_tplFake.observing; }
uint32_t MsCliGetInstanceType() { return g_tplFake.instanceType; }
uint32_t MsCliGetChapterAccess() { return g_tplFake.chapterAccess; }
uint32_t MsCliGetChapterSet() { return g_tplFake.chapterSet; }
uint32_t CharCliIsOwnPlayerFlag11() { return g_tplFake.flag11; }
uint32_t CharCliGetPrimaryProfession(uint32_t agent) { return TplFakeCharacterOf(agent).primary; }
uint32_t CharCliGetSecondaryProfession(uint32_t agent) { return TplFakeCharacterOf(agent).secondary; }
uint32_t CharCliGetProfessionBits(uint32_t agent) { return TplFakeCharacterOf(agent).professionBits; }

// The caller starts the cursor at 0 and calls until null. The cursor stops at the list size, so
// further calls stay null. The record points into the scripted list and is valid until that list
// changes.
const ChCliAttribRecord* CharCliNextAttribute(uint32_t agent, uint32_t* cursor)
{
    const std::vector<ChCliAttribRecord>& list = TplFakeCharacterOf(agent).attributes;
    if (*cursor >= list.size())
        return nullptr;
    return &list[(*cursor)++];
}

// Slots past 7 read as an empty skill, and the second output is 0 for every slot.
void CharCliGetSkillBarSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy)
{
    *skill = slot < 8 ? TplFakeCharacterOf(agent).bar[slot] : 0;
    *copy = 0;
}

CharCliName CharCliGetAgentName(uint32_t agent)
{
    CharCliName name;
    // The pointer refers to the scripted string, so it lasts until the name is changed or the
    // state is reset.
    name.plain = TplFakeCharacterOf(agent).name.c_str();
    return name;
}

const ConstSkillRecord* ConstGetSkill(uint32_t skill)
{
    // One record is shared by all unscripted skills: after asking for 7 and then 8, both returned
    // pointers show id 8.
    static ConstSkillRecord plain;
    const auto it = g_tplFake.skills.find(skill);
    if (it != g_tplFake.skills.end())
        return &it->second;
    plain = ConstSkillRecord{};
    plain.id = skill;
    // The link is set to the explicit "none" value, since a zeroed field would not be the same as
    // having no link.
    plain.linked = CONST_SKILL_NONE;
    return &plain;
}

uint32_t ConstGetAttributeProfession(uint32_t attribute)
{
    const auto it = g_tplFake.attributeProfession.find(attribute);
    return it != g_tplFake.attributeProfession.end() ? it->second : 0;
}

uint32_t ConstGetProfessionValue(uint32_t profession)
{
    const auto it = g_tplFake.professionCampaign.find(profession);
    return it != g_tplFake.professionCampaign.end() ? it->second : 0;
}

uint32_t ConstGetProfessionValueA(uint32_t profession) { return TplFakeProfessionNameId(profession); }
uint32_t ConstGetChapterValueB(uint32_t chapter) { return TplFakeChapterNameId(chapter); }

const ConstPvpItem* ConstGetPvpItem(uint32_t index)
{
    // Indexing creates a zeroed record for an unknown index. Map entries do not move when others
    // are added, so earlier results stay valid.
    return &g_tplFake.pvpItems[index];
}

const ConstPvpItemEntry* ConstGetPvpItemEntry(uint32_t index)
{
    return &g_tplFake.pvpEntries[index];
}

void CharCliSendRequest58(uint32_t agent, uint32_t value)
{
    g_tplFake.requests.push_back("58 " + std::to_string(agent) + " " + std::to_string(value));
}

// Agent 9 with attributes 10 and 20 at levels 8 and 6 is recorded as "attributes 9 2 10:8 20:6".
void CharCliSetAttributes(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* levels)
{
    std::string line = "attributes " + std::to_string(agent) + " " + std::to_string(count);
    for (uint32_t i = 0; i < count; ++i)
        line += " " + std::to_string(attributes[i]) + ":" + std::to_string(levels[i]);
    g_tplFake.requests.push_back(line);
}

void CharCliLoadSkillBar(uint32_t agent, uint32_t count, const uint32_t* skills)
{
    std::string line = "bar " + std::to_string(agent) + " " + std::to_string(count);
    for (uint32_t i = 0; i < count; ++i)
        line += " " + std::to_string(skills[i]);
    g_tplFake.requests.push_back(line);
}

uint32_t GmItemGetAgentInventory(uint32_t agent)
{
    const auto it = g_tplFake.inventories.find(agent);
    return it != g_tplFake.inventories.end() ? it->second : 0;
}

uint32_t ItCliGetEquippedItem(uint32_t key, uint32_t slot, uint32_t* usable)
{
    // The flag is optional and reads 1 even when the slot turns out to be empty.
    if (usable != nullptr)
        *usable = 1;
    const auto it = g_tplFake.equipped.find({key, slot});
    return it != g_tplFake.equipped.end() ? it->second : 0;
}

// An unscripted item and one marked as not known both answer false and leave the output untouched.
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    const auto it = g_tplFake.items.find(item);
    if (it == g_tplFake.items.end() || !it->second.known)
        return false;
    *out = ItCliItemModel{};
    out->itemFlags = it->second.itemFlags;
    return true;
}

// The known mark is ignored here, so a test can script an item that has an id but no model.
uint32_t ItCliGetItemPvpId(uint32_t item)
{
    const auto it = g_tplFake.items.find(item);
    return it != g_tplFake.items.end() ? it->second.pvpId : 0;
}

void ItCliRequestPvpItem(uint32_t key, uint32_t pvpItem, uint32_t count, const uint16_t* upgrades, uint32_t a,
                         uint32_t b, uint32_t c)
{
    std::string line = "pvp " + std::to_string(key) + " " + std::to_string(pvpItem) + " " + std::to_string(count);
    for (uint32_t i = 0; i < count; ++i)
        line += " " + std::to_string(upgrades[i]);
    line += " dye " + std::to_string(a) + " slot " + std::to_string(b) + " " + std::to_string(c);
    g_tplFake.requests.push_back(line);
}

void ItCliRequestEquipRecord(uint32_t key)
{
    g_tplFake.requests.push_back("record " + std::to_string(key));
}

// The caller's buffer must hold a whole EquipTemplate. Without a record the answer is 0 and
// nothing is written.
uint32_t ItCliGetEquipRecord(uint32_t key, void* out200)
{
    const auto it = g_tplFake.equipRecords.find(key);
    if (it == g_tplFake.equipRecords.end())
        return 0;
    std::memcpy(out200, &it->second, sizeof(EquipTemplate));
    return 1;
}

void AcctCliLoadTemplates(uint32_t kind)
{
    g_tplFake.loadedKinds.push_back(kind);
}

// What the argument points to depends on the message id, so each case casts it differently. The
// output is written for the open question alone.
void FrBroadcastMsg(uint32_t id, const void* arg, void* out)
{
    const auto n = [](uint32_t v) { return std::to_string(v); };
    switch (id) {
    case TEMPLATES_MSG_IS_OPEN: {
        // This message carries the window number in the pointer value itself, so it must not be
        // dereferenced.
        const auto window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        g_tplFake.broadcasts.push_back("b3 " + n(window));
        const auto& open = g_tplFake.openWindows;
        *static_cast<uint32_t*>(out) = std::find(open.begin(), open.end(), window) != open.end() ? 1 : 0;
        return;
    }
    case TEMPLATES_MSG_LOAD: {
        const auto* r = static_cast<const TemplatesLoadRequest*>(arg);
        g_tplFake.broadcasts.push_back("b4 " + n(r->kind) + " " + n(r->agent));
        return;
    }
    case TEMPLATES_MSG_MANAGE:
        g_tplFake.broadcasts.push_back("b5 " + n(*static_cast<const uint32_t*>(arg)));
        return;
    case TEMPLATES_MSG_SAVE: {
        const auto* r = static_cast<const TemplatesSaveRequest*>(arg);
        g_tplFake.broadcasts.push_back("b6 " + n(r->kind) + " " + n(r->agent));
        return;
    }
    case TEMPLATES_MSG_CODE: {
        const auto* r = static_cast<const TemplatesCodeRequest*>(arg);
        // A null name is recorded as "(null)", which keeps it apart from an empty one.
        const std::u16string name = r->name != nullptr ? r->name : u"(null)";
        g_tplFake.broadcasts.push_back("b7 " + n(r->agent) + " " + n(r->kind) + " " + n(r->code.Count()) + " [" +
                                       std::string(name.begin(), name.end()) + "]");
        return;
    }
    default:
        // Unexpected messages are recorded too, so a comparison of the whole list reveals them.
        g_tplFake.broadcasts.push_back("other " + n(id));
    }
}

HFrameImageList FrImageListCreate(ImgFormat format, uint32_t op, uint32_t flags, const uint32_t* cellSize,
                                  const uint32_t* sheetSize, const char16_t* name, uint32_t cellCount)
{
    const auto n = [](uint32_t v) { return std::to_string(v); };
    const std::u16string wide = name;
    // The number counts all recorded art lines, not lists alone. A list, an item and another list
    // give handles 256 and 258, written in decimal.
    const uint32_t handle = 0x100 + static_cast<uint32_t>(g_tplFake.art.size());
    g_tplFake.art.push_back("list " + std::string(wide.begin(), wide.end()) + " " + n(cellCount) + " " +
                            n(cellSize[0]) + " " + n(cellSize[1]) + " " + n(sheetSize[0]) + " " + n(sheetSize[1]) +
                            " " + n(static_cast<uint32_t>(format)) + " " + n(op) + " " + n(flags) + " = " +
                            n(handle));
    return reinterpret_cast<HFrameImageList>(static_cast<uintptr_t>(handle));
}

void FrAddImageListItem(HFrame, const float*, HFrameImageList list, uint32_t cell, uint32_t layer, HGrModel*)
{
    g_tplFake.art.push_back("item " + std::to_string(reinterpret_cast<uintptr_t>(list)) + " " + std::to_string(cell) +
                            " " + std::to_string(layer));
}

void HandleClose(HHandle handle)
{
    // Handles are plain numbers here, so closing one frees nothing and is only noted.
    g_tplFake.art.push_back("close " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
}
