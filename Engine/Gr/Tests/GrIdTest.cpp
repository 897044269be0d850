// Resource ids and residency: id allocation and reuse, releases to the slots
// that hold an id, the touched set and texture updates.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

namespace {

using IdTest = GrTest;

// Drives the id registry and residency calls through bare CGrIdObject instances, so that no real
// resource type is involved. Registering gives an object its id and freeing takes it back, while
// residency is set by hand for each slot and can be asked at once. What a slot sends is looked at
// later: a test makes its calls, flushes the device and then reads the recorded operations with
// ddirec::RecordsOf. After reading, each of these tests ends the frame on the devices it flushed.
class TestObject final : public CGrIdObject {};

// Reads the record by byte offsets: the number of mask words is at 8 and the words follow from 12,
// four bytes apart. Bit n % 32 of word n / 32 stands for texture id n, so id 39 is bit 7 of the
// second word.
std::vector<uint32_t> TouchedWords(const ddirec::Exec& touch)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < touch.Word(8); ++i)
        words.push_back(touch.Word(12 + 4 * i));
    return words;
}

// Freed ids act as a stack. The loop over the kinds leaves geoset id 1 free, so the five objects
// take 1 to 5; freeing 3 and then 5 makes the next two registrations return 5 and then 3.
TEST_F(IdTest, IdsStartAtOneAndAreReusedMostRecentlyFreedFirst)
{
    // The numbering is state of the whole process, so the first id is 1 only where no earlier test
    // has registered an object of the kind.
    GR_IN_FRESH_PROCESS({
        for (uint32_t kind = 0; kind < GR_KIND_COUNT; ++kind) {
            TestObject object;
            GrIdRegister(&object, kind);
            EXPECT_EQ(object.Id(), 1u) << "kind " << kind;
            EXPECT_EQ(object.Kind(), kind);
            EXPECT_EQ(GrIdGet(kind, 1), &object);
            GrIdFree(&object);
            EXPECT_EQ(object.Id(), GR_ID_NONE);
            EXPECT_EQ(object.Kind(), uint32_t(GR_KIND_NONE));
        }
        TestObject objects[5];
        for (TestObject& object : objects)
            GrIdRegister(&object, GR_KIND_GEOSET);
        EXPECT_EQ(objects[4].Id(), 5u);
        GrIdFree(&objects[2]);
        GrIdFree(&objects[4]);
        TestObject again[2];
        GrIdRegister(&again[0], GR_KIND_GEOSET);
        GrIdRegister(&again[1], GR_KIND_GEOSET);
        EXPECT_EQ(again[0].Id(), 5u);
        EXPECT_EQ(again[1].Id(), 3u);
        for (TestObject* object : {&objects[0], &objects[1], &objects[3], &again[0], &again[1]})
            GrIdFree(object);
    });
}

TEST_F(IdTest, ReleaseGoesOnceToEachHoldingSlot)
{
    GrScopedDevice first;
    GrScopedDevice second;
    TestObject object;
    GrIdRegister(&object, GR_KIND_GEOSET);
    const uint32_t id = object.Id();
    // Ids nobody holds release nothing.
    GrIdRelease(GR_KIND_GEOSET, id);
    GrIdSetResident(first.Slot(), GR_KIND_GEOSET, id);
    GrIdSetResident(second.Slot(), GR_KIND_GEOSET, id);
    // The same number under another kind must survive the release, which shows that residency is
    // kept by kind and id together.
    GrIdSetResident(second.Slot(), GR_KIND_MODEL, id);
    // Freeing the object releases its id on both; a second release finds
    // nobody holding it.
    GrIdFree(&object);
    GrIdRelease(GR_KIND_GEOSET, id);
    EXPECT_FALSE(GrIdIsResident(first.Slot(), GR_KIND_GEOSET, id));
    EXPECT_TRUE(GrIdIsResident(second.Slot(), GR_KIND_MODEL, id));
    GrDeviceFlush(first.Get());
    GrDeviceFlush(second.Get());
    // A multiset keeps duplicates, so a release sent twice to one slot would show as an extra
    // element.
    std::multiset<uint32_t> slots;
    for (const ddirec::Exec& release : ddirec::RecordsOf(DDI_OP_RELEASE)) {
        const auto record = release.As<DdiRelease>();
        EXPECT_EQ(record.kind, uint32_t(GR_KIND_GEOSET));
        EXPECT_EQ(record.id, id);
        slots.insert(release.slot);
    }
    EXPECT_EQ(slots, (std::multiset<uint32_t>{first.Slot(), second.Slot()}));
    GrDeviceEndFrame(first.Get());
    GrDeviceEndFrame(second.Get());
}

TEST_F(IdTest, TouchedTexturesGoWithEverySubmission)
{
    GrScopedDevice device;
    const uint32_t slot = device.Slot();
    GrDeviceValidate(device.Get());
    // 40 ids: all taken whatever the mask.
    std::vector<uint32_t> many(40);
    for (uint32_t i = 0; i < 40; ++i)
        many[i] = i;
    // The gap clears bit 7 of the first word, 0xFFFFFFFF - 0x80 = 0xFFFFFF7F, and ids 32 to 39
    // fill the low byte of the second.
    many[7] = GR_ID_NONE;
    GrIdTouch(slot, 40, many.data(), 0, 0.0f);
    GrDeviceTouchTextures(device.Get(), 0, nullptr);
    // 3 ids with mask 5: the first and the third.
    const uint32_t few[3] = {1, 2, 3};
    // Mask 5 has bits 0 and 2 set, which picks ids 1 and 3, so the expected word is 2 + 8 = 0xA.
    GrIdTouch(slot, 3, few, 5, 2.5f);
    GrDeviceFlush(device.Get());
    // Nothing touched since: still sent, all clear.
    GrDeviceFlush(device.Get());
    const std::vector<ddirec::Exec> touches = ddirec::RecordsOf(DDI_OP_TOUCH_TEXTURES);
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_EQ(TouchedWords(touches[0]), (std::vector<uint32_t>{0xFFFFFF7F, 0xFF}));
    EXPECT_EQ(TouchedWords(touches[1]), (std::vector<uint32_t>{0xA, 0}));
    EXPECT_EQ(TouchedWords(touches[2]), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(touches[2].bytes.size(), DdiTouchTexturesSize(2));
    GrDeviceEndFrame(device.Get());
    KV_EXPECT_ASSERTS("GrId\\.cpp", "priority >= 0.0f", GrIdTouch(slot, 3, few, 5, -1.0f));
}

TEST_F(IdTest, TextureUpdatesGoOnlyToHoldingSlots)
{
    GrScopedDevice holder;
    GrScopedDevice other;
    // Only this slot holds texture 12 and nobody holds 13, so two sends must leave a single
    // record.
    GrIdSetResident(holder.Slot(), GR_KIND_TEXTURE, 12);
    const GrTexelRect rect = {0, 8, 16, 24};
    GrIdSendTextureData(12, &rect);
    GrIdSendTextureData(13, &rect);
    GrDeviceFlush(holder.Get());
    GrDeviceFlush(other.Get());
    const std::vector<ddirec::Exec> updates = ddirec::RecordsOf(DDI_OP_UPDATE_TEXTURE);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].slot, holder.Slot());
    const auto update = updates[0].As<DdiUpdateTexture>();
    EXPECT_EQ(update.textureId, 12u);
    EXPECT_EQ(update.rect.top, 8u);
    EXPECT_EQ(update.rect.bottom, 24u);
    GrDeviceEndFrame(holder.Get());
    GrDeviceEndFrame(other.Get());
    // A slot's residency ends with its device.
    const uint32_t slot = holder.Slot();
    holder.Close();
    EXPECT_FALSE(GrIdIsResident(slot, GR_KIND_TEXTURE, 12));
}

TEST_F(IdTest, LookupsCheckKindAndPresence)
{
    KV_EXPECT_ASSERTS("GrId\\.cpp", "Unexpected type on id object", auto* const object = new TestObject();
                      GrIdRegister(object, GR_KIND_DYNASET);
                      const HHandle handle = HandleCreate(object, u"HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr);
                      GrIdResolve(GR_KIND_GEOSET, handle));
    KV_EXPECT_ASSERTS("GrId\\.cpp", "Dereferenced id object is null", TestObject object;
                      GrIdRegister(&object, GR_KIND_VIEW); const uint32_t id = object.Id(); GrIdFree(&object);
                      GrIdGet(GR_KIND_VIEW, id));
    // The service side's lenient lookup finds nothing instead.
    TestObject object;
    GrIdRegister(&object, GR_KIND_VIEW);
    const uint32_t id = object.Id();
    EXPECT_EQ(GrIdFind(GR_KIND_VIEW, id), &object);
    GrIdFree(&object);
    EXPECT_EQ(GrIdFind(GR_KIND_VIEW, id), nullptr);
    // A number that was never handed out takes another path than a freed one, and must also find
    // nothing.
    EXPECT_EQ(GrIdFind(GR_KIND_VIEW, 100000), nullptr);
}

}  // namespace
