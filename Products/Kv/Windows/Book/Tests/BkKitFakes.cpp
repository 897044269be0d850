// BkKitFakes: the book window tests' recording fakes (BkKit.h).
#include "Products/Kv/Windows/Book/Tests/BkKit.h"

#include <gtest/gtest.h>

#include "Base/rtl/File.h"
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiApi.h"

// Answers the item client's book calls from one static state that the tests fill in, and records
// the requests, sounds and textures the book asks for. Facts about an item come from the items
// map, while ownership comes from the bag, so an item can be known without the player having it.
// Requests are only recorded and never change an item. The state outlives a single test, so
// BkKitReset has to run before each one.
BkKitState& BkKit()
{
    static BkKitState state;
    return state;
}

void BkKitReset() { BkKit() = BkKitState(); }

std::vector<std::string> BkKitTakeLayouts()
{
    // Swapping with an empty list hands over the messages and clears the record in one step.
    std::vector<std::string> taken;
    taken.swap(BkKit().layouts);
    return taken;
}

namespace {

const BkKitItem* Find(uint32_t item)
{
    const auto found = BkKit().items.find(item);
    return found != BkKit().items.end() ? &found->second : nullptr;
}

std::string Word(int64_t value) { return std::to_string(value); }

} // namespace

uint32_t ItCliGetItemBookIndex(uint32_t item)
{
    const BkKitItem* const found = Find(item);
    return found != nullptr ? found->kind : 33;
}

uint32_t ItCliGetItemModifier648(uint32_t item)
{
    const BkKitItem* const found = Find(item);
    return found != nullptr ? found->mask : 0;
}

uint32_t ItCliGetItemValueA(uint32_t item, uint32_t* out)
{
    const BkKitItem* const found = Find(item);
    *out = found != nullptr ? found->key : 0;
    // A key of 0 stands for no key, so it is reported as failure, just like an unknown item.
    return *out != 0 ? 1 : 0;
}

uint32_t ItCliFindItemByValue(uint32_t value, uint32_t previous)
{
    // A previous item of 0 starts at the head of the bag; otherwise items are skipped up to and
    // including previous. In a bag of 5, 6, 7 where 5 and 7 match, the calls return 5, then 7,
    // then 0. A previous item that is not in the bag also gives 0.
    bool started = previous == 0;
    for (const uint32_t item : BkKit().bag) {
        if (!started) {
            started = item == previous;
            continue;
        }
        const BkKitItem* const found = Find(item);
        if (found != nullptr && found->key == value) return item;
    }
    return 0;
}

uint32_t ItCliGetBookText(uint32_t item, uint32_t entry, const char16_t* out[4])
{
    static const char16_t kEmpty[] = u"";
    for (uint32_t i = 0; i < 4; ++i) out[i] = kEmpty;
    const BkKitItem* const found = Find(item);
    if (found == nullptr) return 0;
    const auto texts = found->texts.find(entry);
    if (texts == found->texts.end()) return 0;
    // A short list leaves the remaining texts empty. The pointers lead into the kit's own strings,
    // so they last only until that item is changed or the kit is reset.
    for (uint32_t i = 0; i < 4 && i < texts->second.size(); ++i) out[i] = texts->second[i].c_str();
    return 1;
}

void ItCliGetItemName(uint32_t item, uint32_t, uint32_t, uint32_t, EncodedText* name, EncodedText* description)
{
    if (name != nullptr) *name = TextEncodeIdArgs(4, 1, item, 0);
    if (description != nullptr) *description = nullptr;
}

void ItCliSendRequest94(uint32_t item) { BkKit().requests.push_back("94 " + Word(item)); }

void ItCliSendRequest95(uint32_t item, uint32_t other, uint32_t a)
{
    BkKit().requests.push_back("95 " + Word(item) + " " + Word(other) + " " + Word(a));
}

void ItCliSendRequest96(uint32_t item, uint32_t a, int32_t bag, uint32_t b)
{
    // The cast makes an unsigned 0xFFFFFFFF read as -1 in the recorded text.
    BkKit().requests.push_back("96 " + Word(item) + " " + Word(a) + " " + Word(bag) + " " + Word(int32_t(b)));
}

HSound AvPlayCharSound(uint32_t agent, const char16_t* name, uint32_t flags)
{
    BkKit().sounds.push_back(Word(agent) + " " + Word(FileNameToId(name)) + " " + Word(flags));
    return nullptr;
}

void UiPlaySound(const char16_t* name, uint32_t flag)
{
    EXPECT_EQ(flag, 0u) << "the book's sounds play with flag 0";
    BkKit().uiSounds.push_back(FileNameToId(name));
}

HGrTexture CompositeLoadUiTexture(uint32_t modelFileId)
{
    BkKit().modelTextures.push_back(modelFileId);
    return nullptr;
}

