// The Direct3D 9 entry: the dispatch's results, the records it refuses, the
// owner thread, the slot table, opcodes 6, 7, 8 and 29 on a device made
// through the engine.
#include <cstdio>
#include <thread>
#include <utility>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Tests/Dx9ModulesFake.h"
#include "Engine/Dx9/Tests/Dx9ShaderTestObject.h"
#include "Engine/Dx9/Tests/Dx9TestUtil.h"
#include "Engine/Gr/GrDev.h"

using namespace dx9test;

namespace {

class Dx9DdiTest : public Dx9Test {
protected:
    // A windowed device with its Direct3D device, and its record.
    HGrDevice MakeDevice()
    {
        HGrDevice device = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        EXPECT_NE(device, nullptr);
        GrDeviceSelectStateSet(device, DX9_STATE_WINDOWED);
        GrDeviceValidate(device);
        HHostWnd wnd = GrDeviceGetWindow(device);
        for (uint32_t slot = 0; slot < Dx9DdiSlotCount(); ++slot)
            if (Dx9DdiDevice(slot) && Dx9DdiDevice(slot)->window == wnd)
                dev_ = Dx9DdiDevice(slot);
        EXPECT_NE(dev_, nullptr);
        return device;
    }
    Dx9Device* dev_ = nullptr;
};

TEST_F(Dx9DdiTest, UnknownOpcodesAnswer9AndTheLoopGoesOn)
{
    HGrDevice device = MakeDevice();
    ASSERT_NE(dev_, nullptr);
    const uint32_t caps = dev_->adapter.capsFlags;
    // [19, 6]: opcode 6's result; [6, 19]: 9. Both ran opcode 6.
    Call first;
    first.Add<DdiRecord>(19);
    first.Add<DdiDisableCaps>(DDI_OP_DISABLE_CAPS).mask = DX9_CAPS_PS11;
    EXPECT_EQ(first.Run(dev_->slot), DDI_OK);
    EXPECT_EQ(dev_->adapter.capsFlags, caps & ~DX9_CAPS_PS11);
    for (uint32_t unknown : {19u, 25u, 31u, 35u, 200u}) {
        Call second;
        second.Add<DdiDisableCaps>(DDI_OP_DISABLE_CAPS).mask = DX9_CAPS_VS11;
        second.Add<DdiRecord>(unknown);
        EXPECT_EQ(second.Run(dev_->slot), DDI_READ_FAILED) << unknown;
    }
    // Clearing vertex shaders clears their constants too; setting 18 follows.
    EXPECT_EQ(dev_->adapter.capsFlags, caps & ~(DX9_CAPS_PS11 | DX9_CAPS_VS11 | DX9_CAPS_VS_CONSTANTS));
    EXPECT_EQ(GrDeviceGetStateOf(device, DX9_STATE_WINDOWED, GR_STATE_CAPS),
              dev_->adapter.capsFlags | (dev_->stencil ? 0x40000u : 0u));
    HandleClose(device);
}

TEST_F(Dx9DdiTest, AdapterDescriptionWindowAndLights)
{
    HGrDevice device = MakeDevice();
    ASSERT_NE(dev_, nullptr);
    // Opcode 7: 1 for a current driver, and the family name cut to the buffer.
    std::u16string family(dev_->adapter.familyName);
    uint32_t current = 9;
    char16_t name[4] = {u'x', u'x', u'x', u'x'};
    Call info;
    auto& desc = info.Add<DdiGetAdapterDesc>(DDI_OP_GET_ADAPTER_DESC);
    desc.caps = &current;
    desc.nameChars = 4;
    desc.name = name;
    EXPECT_EQ(info.Run(dev_->slot), DDI_OK);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(std::u16string(name), family.substr(0, 3));
    dev_->adapter.compatFlags |= 0x400000;
    EXPECT_EQ(info.Run(dev_->slot), DDI_OK);
    EXPECT_EQ(current, 0u);

    // Opcode 8 gives the game window.
    HHostWnd window = nullptr;
    Call get;
    get.Add<DdiGetWindow>(DDI_OP_GET_WINDOW).window = &window;
    EXPECT_EQ(get.Run(dev_->slot), DDI_OK);
    EXPECT_EQ(window, dev_->window);

    // Opcode 29 fills light entry n, blue-green-red turned round.
    Call light;
    auto& set = light.Add<DdiSetLight>(DDI_OP_SET_LIGHT);
    set.slot = 7;
    set.kind = 1;
    set.colour[0] = 0.25f;
    set.colour[2] = 0.75f;
    set.ambient[1] = 0.5f;
    set.vector[2] = 3.0f;
    set.rangeFar = 64.0f;
    EXPECT_EQ(light.Run(dev_->slot), DDI_OK);
    const Dx9LightEntry& entry = dev_->lights[7];
    EXPECT_EQ(entry.kind, 1u);
    EXPECT_EQ(entry.vector[2], 3.0f);
    EXPECT_EQ(entry.diffuse[0], 0.75f);
    EXPECT_EQ(entry.diffuse[2], 0.25f);
    EXPECT_EQ(entry.ambient[1], 0.5f);
    EXPECT_EQ(entry.attenuation, 0.5f);
    EXPECT_EQ(entry.range, 64.0f);
    EXPECT_EQ(dev_->lights[6].kind, 0u);
    HandleClose(device);
}

TEST_F(Dx9DdiTest, RecordsReachTheirModules)
{
    HGrDevice device = MakeDevice();
    ASSERT_NE(dev_, nullptr);
    const uint32_t slot = dev_->slot;
    using Calls = std::vector<Dx9FakeCall>;
    auto run = [slot](const Call& call) {
        Dx9FakeCalls().clear();
        return call.Run(slot);
    };

    // Opcode 28 by kind (kinds 4 and 5 reach the buffer manager, whose
    // tests cover them; nothing is resident here); kind 8 destroys the
    // definition's shader object.
    Dx9TestShaderMakersOn();
    ASSERT_NE(Dx9ShaderGetObject(dev_, 48), nullptr);
    Call release;
    for (uint32_t kind : {4u, 5u, 7u, 8u, 11u}) {
        auto& record = release.Add<DdiRelease>(DDI_OP_RELEASE);
        record.kind = kind;
        record.id = 40 + kind;
    }
    EXPECT_EQ(run(release), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (Calls{{"ObjectDestroy", 48, 1}, {"TexRelease", 51}}));

    // A draw batch consumes its sub-records; a lost device or one that needs
    // a reset skips it while its scene is open, not otherwise.
    Call batch;
    auto& head = batch.Add<DdiDrawBatch>(DDI_OP_DRAW_BATCH);
    batch.Add<DdiRecord>(DDI_OP_SET_TEXTURES, 16);
    reinterpret_cast<DdiDrawBatch*>(batch.bytes.data())->batchSize = uint32_t(batch.bytes.size());
    (void)head;
    struct Case {
        bool lost, driverError, inScene, drawn;
    };
    for (const Case& c : {Case{false, false, true, true}, Case{true, false, true, false},
                          Case{false, true, true, false}, Case{true, false, false, true}}) {
        dev_->lost = c.lost;
        dev_->driverError = c.driverError;
        dev_->inScene = c.inScene;
        EXPECT_EQ(run(batch), DDI_OK);
        EXPECT_EQ(Dx9FakeNames(), c.drawn ? std::vector<std::string>{"DrawBatch"} : std::vector<std::string>{});
    }
    dev_->inScene = false;
    dev_->driverError = false;

    // Texture records: while lost an update releases the texture and the
    // used list is dropped.
    Call textures;
    textures.Add<DdiTouchTextures>(DDI_OP_TOUCH_TEXTURES).wordCount = 0;
    textures.Add<DdiUpdateTexture>(DDI_OP_UPDATE_TEXTURE).textureId = 9;
    dev_->lost = true;
    EXPECT_EQ(run(textures), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (Calls{{"TexRelease", 9}}));
    dev_->lost = false;
    EXPECT_EQ(run(textures), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (Calls{{"TexMarkUsedList", 0}, {"TexUpdate", 9}}));

    // Opcode 32: 4 without a Direct3D device, 2 (given as 0) while lost.
    Call prepare;
    prepare.Add<DdiPrepareMaterial>(DDI_OP_PREPARE_MATERIAL).definitionId = 12;
    IHostDevice9* d3d = dev_->device;
    dev_->device = nullptr;
    EXPECT_EQ(run(prepare), DDI_NO_DEVICE);
    dev_->device = d3d;
    dev_->lost = true;
    EXPECT_EQ(run(prepare), DDI_OK);
    EXPECT_TRUE(Dx9FakeCalls().empty());
    dev_->lost = false;
    EXPECT_EQ(run(prepare), DDI_OK);
    EXPECT_EQ(Dx9FakeCalls(), (Calls{{"ShaderStageCreate", 12}, {"ObjectPrepare", 12}}));
    static_cast<Dx9TestShaderObject*>(Dx9ShaderGetObject(dev_, 12))->prepareResult = 0;
    EXPECT_EQ(run(prepare), 7u);
    Dx9TestShaderMakersOff();

    // The frame records reach the device: a clear, a viewport, the back
    // buffer as target, a present.
    Call frame;
    frame.Add<DdiClear>(DDI_OP_CLEAR).flags = 3;
    frame.Add<DdiSetViewport>(DDI_OP_SET_VIEWPORT).apply = 1;
    frame.Add<DdiSetRenderTarget>(DDI_OP_SET_RENDER_TARGET).textureId = GR_ID_NONE;
    frame.Add<DdiEndFrame>(DDI_OP_END_FRAME).resetThisFrame = 0;
    const char* const methods[] = {"Clear", "SetViewport", "SetRenderTarget", "Present"};
    uint64_t before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = HostGfxTestCallCount(methods[i]);
    EXPECT_EQ(run(frame), DDI_OK);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(HostGfxTestCallCount(methods[i]), before[i] + (i == 1 ? 2 : 1)) << methods[i];
    HandleClose(device);
}

// Shows the crash report on standard error, so that a death test can match
// the assertion's text.
void PrintReport(const char*, const char*, const char*, int, uint32_t, char* report)
{
    std::fputs(report, stderr);
}

TEST_F(Dx9DdiTest, RefusedRecordsAssert)
{
    HGrDevice device = MakeDevice();
    ASSERT_NE(dev_, nullptr);
    const uint32_t slot = dev_->slot;
    // Release kinds without a release here (9 among them, unlike Direct3D 8).
    for (uint32_t kind : {6u, 9u, 10u, 12u}) {
        Call release;
        auto& record = release.Add<DdiRelease>(DDI_OP_RELEASE);
        record.kind = kind;
        EXPECT_DEATH(release.Run(slot), "") << kind;
    }
    for (uint32_t opcode : {DDI_OP_SET_TEXTURES, DDI_OP_DRAW_DYNASET, DDI_OP_DRAW_GEOSET}) {
        Call draw;
        draw.Add<DdiRecord>(opcode, 16);
        EXPECT_DEATH(
            {
                EdSetCrashDialogHook(PrintReport);
                draw.Run(slot);
            },
            "Encountered draw command outside of draw batch")
            << opcode;
    }
    // A light slot past the table, a capability mask without a known bit.
    Call light;
    light.Add<DdiSetLight>(DDI_OP_SET_LIGHT).slot = 32;
    EXPECT_DEATH(light.Run(slot), "");
    Call caps;
    caps.Add<DdiDisableCaps>(DDI_OP_DISABLE_CAPS).mask = 0x2;
    EXPECT_DEATH(caps.Run(slot), "");
    // Another thread while a device exists.
    EXPECT_DEATH(std::thread([] { Dx9DdiProcess(0, 0, nullptr); }).join(), "");
    HandleClose(device);
}

TEST_F(Dx9DdiTest, SlotTableShrinksFromTheTop)
{
    HGrDevice first = MakeDevice();
    Dx9Device* firstRecord = dev_;
    HGrDevice second = MakeDevice();
    ASSERT_NE(firstRecord, dev_);
    // The engine reuses slot numbers: close the lower slot first.
    if (firstRecord->slot > dev_->slot)
        std::swap(first, second);
    // Both hold the one Direct3D object; it goes with the last of them.
    EXPECT_EQ(Dx9BindRefCount(), 2u);
    IHostDirect3D9* d3d = Dx9BindGet();
    const uint32_t slots = Dx9DdiSlotCount();
    HandleClose(first);
    EXPECT_EQ(Dx9DdiSlotCount(), slots);
    EXPECT_EQ(Dx9BindRefCount(), 1u);
    EXPECT_EQ(Dx9BindGet(), d3d);
    HandleClose(second);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_EQ(Dx9BindRefCount(), 0u);
    // An empty table frees the owner thread; a query from slot 3 leaves it empty.
    uint32_t caps = 0;
    Call query;
    auto& record = query.Add<DdiQueryCaps>(DDI_OP_QUERY_CAPS);
    record.caps = &caps;
    std::thread([&query] { EXPECT_EQ(query.Run(3), DDI_OK); }).join();
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_NE(caps & DX9_CAPS_VS11, 0u);
}

}   // namespace
