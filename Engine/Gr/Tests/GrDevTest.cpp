// The graphics device on the recording back end: changes and state sets,
// command lists and submissions, records with answers, fog, clip planes and
// viewport, frames, the back-end choice and the device-less queries.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Tests/GrTestUtil.h"

namespace {

using ddirec::Context;

// Returns the change masks sent since the last ddirec::Reset, oldest first, one for each
// DDI_OP_APPLY_CHANGES record. Tests read both the bits and the number of entries, since a call
// with nothing pending sends no record.
std::vector<uint32_t> ApplyWords()
{
    std::vector<uint32_t> words;
    for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_APPLY_CHANGES))
        words.push_back(exec.Word(8));
    return words;
}

// The opcodes of the records of the last call.
std::vector<uint32_t> LastCallOpcodes()
{
    // Records inside a batch are left out. Before the first call, size() - 1 wraps to 0xFFFFFFFF,
    // which matches no record, so the result is empty; callers that use back() need a call to have
    // been made.
    std::vector<uint32_t> opcodes;
    const uint32_t last = uint32_t(ddirec::Calls().size()) - 1;
    for (const ddirec::Exec& exec : ddirec::Records())
        if (exec.call == last && !exec.inBatch)
            opcodes.push_back(exec.opcode);
    return opcodes;
}

// Appends a DDI_OP_SHOW_PERF_HUD record to list of slot, as a service would.
void AppendShowPerfHud(uint32_t slot, uint32_t list, uint32_t show)
{
    // The append call returns the record's place in the list, to be filled in there. It was given
    // the size, so the opcode and the one field are what remains to be written.
    auto* const record = static_cast<DdiShowPerfHud*>(GrDeviceSlotAppendRecord(slot, list, sizeof(DdiShowPerfHud)));
    record->head.opcode = DDI_OP_SHOW_PERF_HUD;
    record->show = show;
}

// Colours are passed by address. At namespace scope this one can be used by lambdas that capture
// nothing, such as those in the table below.
const uint32_t kBlack = 0;

using DeviceTest = GrTest;

// Each row takes a new device and makes one of the calls that send pending changes. A new device
// has every change pending, so the first such call carries GR_CHANGE_ALL, whichever call it is.
TEST_F(DeviceTest, FirstChangeSendingCallSendsEveryChange)
{
    const std::vector<std::pair<const char*, std::function<void(HGrDevice)>>> firsts = {
        {"opening a scene", [](HGrDevice d) { GrDeviceClear(d, DDI_CLEAR_COLOUR, &kBlack); GrDeviceEndFrame(d); }},
        {"validating", [](HGrDevice d) { EXPECT_TRUE(GrDeviceValidate(d)); }},
        {"reading state outside a frame", [](HGrDevice d) { GrDeviceGetState(d, GR_STATE_WIDTH); }},
    };
    for (const auto& [name, first] : firsts) {
        // The reset comes before the device is made, so the first check also shows that creation
        // sends no change record.
        ddirec::Reset();
        GrScopedDevice device;
        EXPECT_TRUE(ApplyWords().empty()) << name;
        first(device.Get());
        EXPECT_EQ(ApplyWords(), std::vector<uint32_t>{GR_CHANGE_ALL}) << name;
        // Nothing is left to send.
        EXPECT_TRUE(GrDeviceValidate(device.Get())) << name;
        EXPECT_EQ(ApplyWords().size(), 1u) << name;
    }
}

// A refusal must not lose changes. The first answer is DDI_NOT_APPLIED, so the full mask stays
// pending and the second call sends it again; the third finds nothing to send and succeeds without
// a record. Three calls therefore leave two masks.
TEST_F(DeviceTest, RefusedChangesAreSentAgain)
{
    ddirec::SetScript(DDI_OP_APPLY_CHANGES, ddirec::Answers({DDI_NOT_APPLIED, DDI_OK}));
    GrScopedDevice device;
    EXPECT_FALSE(GrDeviceValidate(device.Get()));
    EXPECT_TRUE(GrDeviceValidate(device.Get()));
    EXPECT_TRUE(GrDeviceValidate(device.Get()));
    EXPECT_EQ(ApplyWords(), (std::vector<uint32_t>{GR_CHANGE_ALL, GR_CHANGE_ALL}));
}

// The engine keeps several sets of state values, of which one at most is current. A write is
// stored in the set it names, but is marked for sending only when that set is current. The test
// counts the change records to tell the two apart.
TEST_F(DeviceTest, ChangesMarkOnlyTheCurrentSet)
{
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    GrDeviceValidate(d);
    // Selecting a set other than the current one (none yet) marks everything.
    GrDeviceSelectStateSet(d, 2);
    GrDeviceValidate(d);
    // The current set again marks nothing; nor does a change to another set.
    GrDeviceSelectStateSet(d, 2);
    // Set 0 is not current, so the 60 is stored and can be read back by set number, while the
    // validation after it sends nothing.
    GrDeviceSetState(d, 0, GR_STATE_FRAME_LIMIT, 60);
    GrDeviceValidate(d);
    EXPECT_EQ(GrDeviceGetStateOf(d, 0, GR_STATE_FRAME_LIMIT), 60u);
    // Changes of the current set mark their bits; states without a bit mark nothing.
    GrDeviceSetState(d, 2, GR_STATE_FRAME_LIMIT, 30);
    GrDeviceSetState(d, 2, GR_STATE_WINDOW_X, 1);
    GrDeviceSetState(d, 2, GR_STATE_WINDOW_Y, 2);
    GrDeviceSetState(d, 2, GR_STATE_VSYNC, 1);
    GrDeviceSetState(d, 2, GR_STATE_CAPS, 7);
    GrDeviceValidate(d);
    GrDeviceSetState(d, 2, GR_STATE_VIDEO_MEMORY, 7);
    GrDeviceValidate(d);
    // The first mask is the new device's, the second comes from selecting set 2, and the third
    // gathers the writes to set 2 into one record. The video memory write has no bit, so the last
    // validation added no fourth entry.
    EXPECT_EQ(ApplyWords(), (std::vector<uint32_t>{GR_CHANGE_ALL, GR_CHANGE_ALL, 0x10 | 0x400 | 0x800}));
    EXPECT_EQ(GrDeviceGetState(d, GR_STATE_FRAME_LIMIT), 30u);
    EXPECT_EQ(GrDeviceGetStateSet(d), 2u);
    // The back end's side: present values of the current set only.
    uint32_t value = 99;
    // The width was not written in set 2, so the back end gets 0 and its variable keeps the 99.
    // The capabilities were written, so they are answered with 1 and the value.
    EXPECT_EQ(GrDeviceSlotGetState(device.Slot(), GR_STATE_WIDTH, &value), 0u);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(GrDeviceSlotGetState(device.Slot(), GR_STATE_CAPS, &value), 1u);
    EXPECT_EQ(value, 7u);
    // A write-back without its mark changes nothing to send.
    GrDeviceSlotSetState(device.Slot(), 2, GR_STATE_WIDTH, 800, 0);
    // Selecting another set through the engine would mark everything. Here the last argument is 0,
    // so the set changes and the count of records stays at three.
    GrDeviceSlotSelectStateSet(device.Slot(), 1, 0);
    GrDeviceValidate(d);
    EXPECT_EQ(ApplyWords().size(), 3u);
    EXPECT_EQ(GrDeviceGetStateOf(d, 2, GR_STATE_WIDTH), 800u);
    EXPECT_EQ(GrDeviceGetStateSet(d), 1u);
}

// With no set selected, reading a state gives its default: 3 for the material level and 0 for the
// others. The sets themselves start with level 3 too, so selecting one changes nothing until
// something is written to it.
TEST_F(DeviceTest, FreshDeviceReadsMaterialLevelThreeAndZeros)
{
    GrScopedDevice device;
    for (uint32_t id = 0; id < GR_STATE_COUNT; ++id)
        EXPECT_EQ(GrDeviceGetState(device.Get(), id), id == GR_STATE_MATERIAL_LEVEL ? 3u : 0u) << "id " << id;
    for (uint32_t set = 0; set < GR_STATE_SETS; ++set)
        EXPECT_EQ(GrDeviceGetStateOf(device.Get(), set, GR_STATE_MATERIAL_LEVEL), 3u);
    EXPECT_EQ(GrDeviceGetStateSet(device.Get()), uint32_t(GR_STATE_SET_NONE));
    uint32_t set = 7;
    // With no current set the back end's query answers 0, but the material level still has an
    // answer: the default 3 until set 0 is current and holds 1.
    EXPECT_EQ(GrDeviceSlotGetStateSet(device.Slot(), &set), 0u);
    EXPECT_EQ(GrDeviceSlotGetMaterialLevel(device.Slot()), 3u);
    GrDeviceSelectStateSet(device.Get(), 0);
    GrDeviceSetState(device.Get(), 0, GR_STATE_MATERIAL_LEVEL, 1);
    EXPECT_EQ(GrDeviceSlotGetMaterialLevel(device.Slot()), 1u);
}

TEST_F(DeviceTest, ReservedStatesAreRefused)
{
    // The device is made inside the asserting statement, so each refused id gets a device of its
    // own.
    for (const uint32_t id : {GR_STATE_RESERVED_21, GR_STATE_RESERVED_22})
        KV_EXPECT_ASSERTS("GrDev\\.cpp", "id != GR_STATE_RESERVED_21 && id != GR_STATE_RESERVED_22",
                          GrScopedDevice device;
                          GrDeviceSetState(device.Get(), 0, id, 1));
    // The back end may write them.
    GrScopedDevice device;
    // No set is selected on this device, so the value has to be read back by naming set 0.
    GrDeviceSlotSetState(device.Slot(), 0, GR_STATE_RESERVED_21, 5, 1);
    EXPECT_EQ(GrDeviceGetStateOf(device.Get(), 0, GR_STATE_RESERVED_21), 5u);
}

// A submission runs its command lists in order, and a list that is executing cannot take new
// records. A record aimed at the busy list goes to the one that runs next: from list 0 to list 1
// of the same submission, from list 2 to list 0 of the following one. The scripts append from
// inside a running record, as a back end might.
TEST_F(DeviceTest, RecordsAppendedDuringASubmissionGoToALaterList)
{
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    const uint32_t slot = device.Slot();
    // This sends the pending changes now, so the calls checked below hold nothing but the records
    // the test makes.
    GrDeviceValidate(d);

    // While list 2 executes: the record waits at the head of list 0 of the
    // next submission.
    ddirec::SetScript(DDI_OP_CLEAR, [slot](const Context&, DdiRecord*) {
        AppendShowPerfHud(slot, 2, 1);
        return uint32_t(DDI_OK);
    });
    GrDeviceClear(d, DDI_CLEAR_COLOUR, &kBlack);
    GrDeviceFlush(d);
    EXPECT_EQ(LastCallOpcodes(), std::vector<uint32_t>{DDI_OP_CLEAR});
    EXPECT_TRUE(ddirec::RecordsOf(DDI_OP_SHOW_PERF_HUD).empty());
    GrDeviceClear(d, DDI_CLEAR_COLOUR, &kBlack);
    // The index of the first new call lets the listing be cut to this flush alone.
    const size_t firstCall = ddirec::Calls().size();
    GrDeviceFlush(d);
    // A list with records makes one call. List 0 holds the 12-byte record that was put off, and
    // list 2 the 16-byte clear, so the flush makes two.
    ASSERT_EQ(ddirec::Calls().size(), firstCall + 2);
    EXPECT_EQ(ddirec::Decode({ddirec::Calls().begin() + firstCall, ddirec::Calls().end()}),
              (std::vector<std::string>{
                  "call 3 slot " + std::to_string(slot) + " bytes 12",
                  "  SHOW_PERF_HUD 12 show=1",
                  "call 3 slot " + std::to_string(slot) + " bytes 16",
                  "  CLEAR 16 flags=1 colour=0x00000000",
              }));

    // While list 0 executes: the record aimed at list 0 runs from list 1 of
    // the same submission. (The second clear left one more record in list 0.)
    ddirec::Reset();
    // The script ran for the second clear as well and left another record behind. It is sent here
    // so that it does not mix with the next case.
    GrDeviceFlush(d);
    EXPECT_EQ(ddirec::Opcodes(), std::vector<uint32_t>{DDI_OP_SHOW_PERF_HUD});
    ddirec::Reset();
    ddirec::SetScript(DDI_OP_RELEASE, [slot](const Context&, DdiRecord*) {
        AppendShowPerfHud(slot, 0, 0);
        return uint32_t(DDI_OK);
    });
    // The texture is marked resident on this slot first, so that its release is sent there. The
    // release runs from list 0, and the record its script aims at list 0 follows in a second call.
    GrIdSetResident(slot, GR_KIND_TEXTURE, 5);
    GrIdRelease(GR_KIND_TEXTURE, 5);
    GrDeviceFlush(d);
    EXPECT_EQ(ddirec::Decode(),
              (std::vector<std::string>{
                  "call 3 slot " + std::to_string(slot) + " bytes 16",
                  "  RELEASE 16 kind=11 id=5",
                  "call 3 slot " + std::to_string(slot) + " bytes 12",
                  "  SHOW_PERF_HUD 12 show=0",
              }));
    // The clears opened a frame, which is closed before the device goes out of scope.
    GrDeviceEndFrame(d);
}

// The script calls GrDeviceFlush while the clear is still executing. The device then has a busy
// list, and starting a second submission on top of it asserts.
TEST_F(DeviceTest, NestedSubmissionAsserts)
{
    KV_EXPECT_ASSERTS("GrDev\\.cpp", "device->busyList == kIdle", GrScopedDevice device;
                      GrDeviceValidate(device.Get());
                      ddirec::SetScript(DDI_OP_CLEAR, [&device](const Context&, DdiRecord*) {
                          GrDeviceFlush(device.Get());
                          return uint32_t(DDI_OK);
                      });
                      GrDeviceClear(device.Get(), DDI_CLEAR_COLOUR, &kBlack); GrDeviceFlush(device.Get()));
}

// Every record whose answer the engine reads is the last record of its
// submission, so the submission's result is that answer.
TEST_F(DeviceTest, RecordsWithAnAnswerAreLastOfTheirSubmission)
{
    uint8_t pixels[16] = {};
    const ImgSize size = {2, 2};
    // The rows turn their answers into a bool so that one check serves them all. Calls that report
    // success compare with 1 and come out false when the back end answers DDI_FAILED; those
    // without a success value use the comma operator to yield false.
    const std::vector<std::pair<uint32_t, std::function<bool(HGrDevice)>>> rows = {
        {DDI_OP_COPY_TO_TEXTURE, [](HGrDevice d) { return GrDevCopyToTextureId(GrDevResolve(d), 9) == 1; }},
        {DDI_OP_DISABLE_CAPS, [](HGrDevice d) { return GrDeviceDisableCaps(d, 0x1000), false; }},
        {DDI_OP_GET_WINDOW, [](HGrDevice d) { return GrDeviceGetWindow(d), false; }},
        {DDI_OP_IME_COMMAND, [](HGrDevice d) { return GrDeviceImeCommand(d, 1, 2, 3), false; }},
        {DDI_OP_READ_BACK_BUFFER,
         [&](HGrDevice d) { return GrDeviceCaptureBackBuffer(d, IMG_FORMAT_ARGB_8888, &size, pixels) == 1; }},
        {DDI_OP_APPLY_CHANGES, [](HGrDevice d) { return GrDeviceValidate(d); }},
        {DDI_OP_PREPARE_MATERIAL, [](HGrDevice d) { return GrDevPrepareMaterialId(GrDevResolve(d), 4) == 1; }},
    };
    for (const auto& [opcode, call] : rows) {
        ddirec::Reset();
        GrScopedDevice device;
        // The change record is sent only while changes are pending, so its own row must not
        // validate beforehand. The other rows do, which keeps that record out of their submission.
        if (opcode != DDI_OP_APPLY_CHANGES)
            GrDeviceValidate(device.Get());
        // Records waiting in lists 1 and 2, and one the back end adds to
        // list 0 while list 1 executes (as a texture release would).
        GrDeviceSetFadeRange(device.Get(), 1.0f, 2.0f);
        AppendShowPerfHud(device.Slot(), 1, 1);
        // The added record reaches list 0 after that list has run, so it must wait for the next
        // submission. Were it run in this one, it would come after the record under test, and its
        // DDI_OK would take the place of the refusal.
        ddirec::SetScript(DDI_OP_SHOW_PERF_HUD, [slot = device.Slot()](const Context&, DdiRecord*) {
            AppendShowPerfHud(slot, 0, 0);
            return uint32_t(DDI_OK);
        });
        ddirec::SetScript(opcode, ddirec::Answers({DDI_FAILED}));
        EXPECT_FALSE(call(device.Get())) << "opcode " << opcode;
        EXPECT_EQ(LastCallOpcodes().back(), opcode);
        // The result compared is that of the last call to the back end, which is why the last
        // opcode is checked as well.
        EXPECT_EQ(ddirec::Calls().back().result, uint32_t(DDI_FAILED)) << "opcode " << opcode;
        ddirec::SetScript(opcode, ddirec::Answers({DDI_OK}));
        device.Close();
        // Closing submits what was left waiting too, and even then the destroy record must be the
        // last one.
        EXPECT_EQ(LastCallOpcodes().back(), uint32_t(DDI_OP_DESTROY_DEVICE));
    }
    // Creation: a refused DDI_OP_CREATE_DEVICE gives no device.
    ddirec::Reset();
    // The first answer refuses the creation below and the second is for the device made after it.
    // Even the refused creation is followed by a destroy record, and it leaves no device behind.
    ddirec::SetScript(DDI_OP_CREATE_DEVICE, ddirec::Answers({DDI_NO_DEVICE, DDI_OK}));
    EXPECT_EQ(GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr), nullptr);
    EXPECT_EQ(ddirec::Opcodes(), (std::vector<uint32_t>{DDI_OP_CREATE_DEVICE, DDI_OP_DESTROY_DEVICE}));
    EXPECT_FALSE(GrDeviceExists());
    GrScopedDevice device;
    // The creation record travels alone, so the call is as long as that one record.
    EXPECT_EQ(ddirec::Calls().back().bytes.size(), sizeof(DdiCreateDevice));
    EXPECT_TRUE(GrDeviceExists());
}

// These settings are sent as records with an apply word. Outside a frame the word is 0 and the
// matching change bit is marked; inside a frame it is 1 and no bit is marked. The rows check both
// for one call each.
TEST_F(DeviceTest, FogClipAndViewportApplyAtOnceOnlyInsideAFrame)
{
    const float planes[8] = {0, 1, 0, -2, 1, 0, 0, 3};
    const GrRectF rect = {0.25f, 0.0f, 0.75f, 0.5f};
    const uint32_t grey = 0xFF808080;
    // applyOffset is the byte offset of the apply word after the 8-byte head and the values. For
    // the fog it is 8 + 3 x 4 = 20, for the fade range 8 + 2 x 4 = 16 and for the viewport 8 + 4 x
    // 4 = 24; the clip planes have it first, at 8.
    const struct {
        uint32_t opcode;
        uint32_t applyOffset;
        uint32_t bit;
        std::function<void(HGrDevice)> call;
    } rows[] = {
        {DDI_OP_SET_FOG, 20, GR_CHANGE_FOG, [&](HGrDevice d) { GrDeviceSetFog(d, &grey, 10.0f, 100.0f); }},
        {DDI_OP_SET_FADE_RANGE, 16, GR_CHANGE_FOG, [](HGrDevice d) { GrDeviceSetFadeRange(d, 5.0f, 50.0f); }},
        {DDI_OP_SET_CLIP_PLANES, 8, GR_CHANGE_CLIP_PLANES,
         [&](HGrDevice d) { GrDeviceSetClipPlanes(d, 2, planes); }},
        {DDI_OP_SET_VIEWPORT, 24, GR_CHANGE_VIEWPORT, [&](HGrDevice d) { GrDeviceSetViewport(d, &rect); }},
    };
    for (const auto& row : rows) {
        ddirec::Reset();
        GrScopedDevice device;
        const HGrDevice d = device.Get();
        GrDeviceValidate(d);
        // Outside a frame: apply 0, and the change goes with the next
        // DDI_OP_APPLY_CHANGES.
        row.call(d);
        GrDeviceValidate(d);
        // Inside a frame: apply 1 and nothing marked.
        GrDeviceClear(d, DDI_CLEAR_DEPTH, &kBlack);
        row.call(d);
        GrDeviceEndFrame(d);
        GrDeviceValidate(d);
        const std::vector<ddirec::Exec> records = ddirec::RecordsOf(row.opcode);
        ASSERT_EQ(records.size(), 2u) << "opcode " << row.opcode;
        EXPECT_EQ(records[0].Word(row.applyOffset), 0u) << "opcode " << row.opcode;
        EXPECT_EQ(records[1].Word(row.applyOffset), 1u) << "opcode " << row.opcode;
        // The three validations leave two masks: everything at the start, then the row's bit from
        // the call outside the frame. The call inside the frame gave the last one nothing to send.
        EXPECT_EQ(ApplyWords(), (std::vector<uint32_t>{GR_CHANGE_ALL, row.bit})) << "opcode " << row.opcode;
    }
}

// Pushing saves the fog and the fade range together, and popping sends the saved values again.
// After the flush, the last record of each kind must therefore hold the first values, not the
// zeros set in between.
TEST_F(DeviceTest, FogStackKeepsWhatWasLastSent)
{
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    const uint32_t first = 0xFF112233;
    const uint32_t second = 0xFF445566;
    GrDeviceSetFog(d, &first, 5.0f, 50.0f);
    GrDeviceSetFadeRange(d, 1.0f, 2.0f);
    GrDevicePushFog(d);
    GrDeviceSetFog(d, &second, 0.0f, 0.0f);
    GrDeviceSetFadeRange(d, 0.0f, 0.0f);
    GrDevicePopFog(d);
    GrDeviceFlush(d);
    const auto fog = ddirec::RecordsOf(DDI_OP_SET_FOG).back().As<DdiSetFog>();
    EXPECT_EQ(fog.colour, first);
    EXPECT_EQ(fog.start, 5.0f);
    EXPECT_EQ(fog.end, 50.0f);
    const auto fade = ddirec::RecordsOf(DDI_OP_SET_FADE_RANGE).back().As<DdiSetFadeRange>();
    EXPECT_EQ(fade.fadeNear, 1.0f);
    EXPECT_EQ(fade.fadeFar, 2.0f);
    // One record for each of the two calls that set the fog and one for the pop; the push sends
    // nothing.
    EXPECT_EQ(ddirec::RecordsOf(DDI_OP_SET_FOG).size(), 3u);
    GrDeviceEndFrame(d);
    // The entry made at creation is never popped.
    KV_EXPECT_ASSERTS("GrDev\\.cpp", "object->fog.Count\\(\\) > 1", GrDevicePopFog(d));
}

// A reset reported by the back end is passed on in the next end-of-frame record and then cleared,
// so the flags of the three frames read 0, 1, 0. The count goes on growing.
TEST_F(DeviceTest, EndOfFrameCarriesAResetOnce)
{
    GrScopedDevice device;
    const uint32_t slot = device.Slot();
    // The back end reports its reset through the table it was handed.
    const GrDdiServiceTable* const services = ddirec::Services(GR_BACK_END_DX9, slot);
    ASSERT_EQ(services, &GrDdiServices);
    GrDeviceEndFrame(device.Get());
    services->deviceSlotNotifyReset(slot);
    GrDeviceEndFrame(device.Get());
    GrDeviceEndFrame(device.Get());
    std::vector<uint32_t> flags;
    for (const ddirec::Exec& exec : ddirec::RecordsOf(DDI_OP_END_FRAME))
        flags.push_back(exec.Word(8));
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(GrDeviceGetResetCount(device.Get()), 1u);
    // Applying settings counts as a reset too, so the count goes from 1 to 2. Its record is a bare
    // head, sent at once in a call of its own.
    GrDeviceApplySettings(device.Get());
    EXPECT_EQ(GrDeviceGetResetCount(device.Get()), 2u);
    EXPECT_EQ(ddirec::Calls().back().bytes.size(), sizeof(DdiRecord));
    EXPECT_EQ(ddirec::Calls().back().slot, slot);
    EXPECT_EQ(LastCallOpcodes(), std::vector<uint32_t>{DDI_OP_RESET_DEVICE});
}

// The time in the graph is the time since the previous end of frame. A manual clock makes the
// steps exact, so the second and third frames must give 20 and 35.
TEST_F(DeviceTest, FrameTimeGraphGetsEachFramesTime)
{
    HostClockUseManual(1000000);
    std::vector<float> raw;
    // The record holds a pointer to the values, not the values themselves, so the script copies
    // the first one out while the record executes.
    ddirec::SetScript(DDI_OP_PERF_GRAPH, [&raw](const Context&, DdiRecord* record) {
        // Read when executed, as the back end does.
        raw.push_back(reinterpret_cast<DdiPerfGraph*>(record)->values[0]);
        return uint32_t(DDI_OK);
    });
    GrScopedDevice device;
    for (const uint32_t ms : {0u, 20u, 35u}) {
        HostClockAdvance(ms);
        GrDeviceEndFrame(device.Get());
    }
    // The values are in milliseconds, as the 20 and 35 below show. The first is far larger because
    // no earlier frame exists: about four centuries from 1601, at some 3.16e10 ms a year, come to
    // more than 1e13.
    ASSERT_EQ(raw.size(), 3u);
    // The first frame measures from the start of the file-time epoch.
    EXPECT_GT(raw[0], 1e13f);
    EXPECT_NEAR(raw[1], 20.0f, 1e-3f);
    EXPECT_NEAR(raw[2], 35.0f, 1e-3f);
}

// The average moves an eighth of the way to each new time: 0.03 + (0.02 - 0.03) / 8 = 0.02875. The
// difference, 0.02 - 0.02875 = -0.00875, is carried to the next result, so the hitch gives 0.3 -
// 0.00875 = 0.29125. The third call starts again from 0.02875 with nothing carried and gives
// 0.02765625.
TEST_F(DeviceTest, SmoothingCarriesTheErrorAndSkipsHitches)
{
    // The average and the carried error belong to the process and not to a device, so frames ended
    // by other tests would change the numbers.
    GR_IN_FRESH_PROCESS({
        // Average 0.03 and carried error 0 at the start.
        EXPECT_NEAR(GrDeviceSmoothFrameTime(0.02f), 0.02875f, 1e-7f);
        // A 300 ms hitch reports itself plus the carried error (0.02 - 0.02875).
        EXPECT_NEAR(GrDeviceSmoothFrameTime(0.3f), 0.3f - 0.00875f, 1e-7f);
        // The average did not move, and the error was used up.
        EXPECT_NEAR(GrDeviceSmoothFrameTime(0.02f), 0.02875f + (0.02f - 0.02875f) * 0.125f, 1e-7f);
    });
}

TEST_F(DeviceTest, CursorRenderTargetWindowTitleAndConstants)
{
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    const uint32_t slot = device.Slot();
    GrDeviceValidate(d);

    // The cursor record is only queued here. It reaches the back end with the submission made by
    // the next call, so both can be read without a flush.
    GrDeviceSetCursor(d, nullptr, 3, 4);
    GrDeviceSetRenderTarget(d, nullptr, 1);
    // The back buffer as target submits at once and leaves the device in a frame.
    const auto target = ddirec::RecordsOf(DDI_OP_SET_RENDER_TARGET).at(0).As<DdiSetRenderTarget>();
    EXPECT_EQ(target.textureId, GR_ID_NONE);
    EXPECT_EQ(target.flags, 1u);
    const auto cursor = ddirec::RecordsOf(DDI_OP_SET_CURSOR).at(0).As<DdiSetCursor>();
    EXPECT_EQ(cursor.textureId, GR_ID_NONE);
    EXPECT_EQ(cursor.hotSpotX, 3);
    EXPECT_EQ(cursor.hotSpotY, 4);
    // This closes the frame that setting the render target opened.
    GrDeviceEndFrame(d);

    // The handle is an arbitrary number that is compared and not used as a window.
    HHostWnd const window = reinterpret_cast<HHostWnd>(uintptr_t(0x1234));
    // The window comes back through the pointer in the record; the script's return value says only
    // whether the request worked.
    ddirec::SetScript(DDI_OP_GET_WINDOW, [window](const Context&, DdiRecord* record) {
        *reinterpret_cast<DdiGetWindow*>(record)->window = window;
        return uint32_t(DDI_OK);
    });
    EXPECT_EQ(GrDeviceGetWindow(d), window);
    EXPECT_EQ(GrDeviceSlotGetParentWindow(slot), nullptr);

    EXPECT_STREQ(GrDeviceSlotGetTitle(slot), "Untitled");
    // The title is given as UTF-16 and read by the back end as narrow text. Setting it marks the
    // title change, which the validation then sends.
    GrDeviceSetWindowTitle(d, u"Veyr");
    EXPECT_STREQ(GrDeviceSlotGetTitle(slot), "Veyr");
    GrDeviceValidate(d);
    EXPECT_EQ(ApplyWords().back(), uint32_t(GR_CHANGE_TITLE));

    const float value[4] = {1, 2, 3, 4};
    // Constants are vectors of four floats. Setting index 5 makes the count 6, and the five
    // vectors below it read as zero: 24 floats, with the new values from float 20 on.
    GrDeviceSetConstant(d, 5, value);
    uint32_t count = 0;
    const float* data = nullptr;
    GrDeviceSlotGetConstants(slot, &count, &data);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(std::vector<float>(data, data + 24),
              (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));

    // Neither may be null.
    KV_EXPECT_ASSERTS("GrDev\\.cpp", "texture != nullptr \\|\\| flags != 0", GrDeviceSetRenderTarget(d, nullptr, 0));
}

// The second device is created from the first and takes over its selected set, its state values
// and its title, though not its back end. A null handle and the default slot both lead to the
// first device until another is made the default.
TEST_F(DeviceTest, SettingsAreCopiedAndTheFirstDeviceIsTheDefault)
{
    GrScopedDevice first;
    GrDeviceSelectStateSet(first.Get(), 2);
    GrDeviceSetState(first.Get(), 2, GR_STATE_GAMMA, 0x20000);
    GrDeviceSetWindowTitle(first.Get(), u"First");
    GrScopedDevice second(GR_BACK_END_DX8, first.Get());
    EXPECT_EQ(GrDeviceGetBackEnd(nullptr), uint32_t(GR_BACK_END_DX9));
    EXPECT_EQ(GrDeviceGetBackEnd(second.Get()), uint32_t(GR_BACK_END_DX8));
    EXPECT_EQ(GrDeviceGetStateSet(second.Get()), 2u);
    EXPECT_EQ(GrDeviceGetState(second.Get(), GR_STATE_GAMMA), 0x20000u);
    EXPECT_STREQ(GrDeviceSlotGetTitle(second.Slot()), "First");
    EXPECT_EQ(GrDeviceGetDefaultSlot(), first.Slot());
    GrDeviceSetDefault(second.Get());
    EXPECT_EQ(GrDeviceGetDefaultSlot(), second.Slot());
    second.Close();
    // The first device is still open here. The closed one was the default, and that role is not
    // handed back, so GrDeviceExists answers false.
    EXPECT_FALSE(GrDeviceExists());
}

// The capture callback against numpy: a 4 x 2 "XRGB 8888" source into a
// 2 x 4 "RGB 565" destination converts the 2 x 2 overlap only.
TEST_F(DeviceTest, CaptureConvertsTheOverlap)
{
    const uint32_t source[8] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456,
                                0x00808080, 0x00FFFFFF, 0x00010203, 0x00A0B0C0};
    // The script scales a channel v to n bits as ((v + 1) * (2^n - 1) + 128) >> 8. For 0x80 this
    // gives 4127 >> 8 = 16 in five bits and 8255 >> 8 = 32 in six, so 0x808080 becomes 0x8410. The
    // overlap is red, green, grey and white: f800 07e0 8410 ffff.
    const std::string script =
        "import numpy as np\n"
        "src = np.array([0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456,"
        " 0x00808080, 0x00FFFFFF, 0x00010203, 0x00A0B0C0], dtype=np.uint32).reshape(2, 4)\n"
        "part = src[:2, :2]\n"
        "r, g, b = (part >> 16) & 255, (part >> 8) & 255, part & 255\n"
        "q = lambda v, bits: ((v + 1) * ((1 << bits) - 1) + 128) >> 8\n"
        "out = (q(r, 5) << 11) | (q(g, 6) << 5) | q(b, 5)\n"
        "print(' '.join('%04x' % v for v in out.flatten()))\n";
    const std::string expected = KvRunPython(script);
    ASSERT_FALSE(expected.empty()) << "python3 with numpy is needed";

    // Eight pixels for the 2 x 4 destination and two more behind it. The fill value shows which of
    // them were written.
    uint16_t dst[2 * 4 + 2];
    std::fill(std::begin(dst), std::end(dst), 0xABCD);
    const ImgSize dstSize = {2, 4};
    // Through the device: the back end calls the callback named in the record.
    ddirec::SetScript(DDI_OP_READ_BACK_BUFFER, [&source](const Context&, DdiRecord* record) {
        // The script plays the back end's part: it hands its pixels to the callback with the
        // destination the engine asked for. The last argument is the source pitch, four pixels of
        // four bytes.
        const auto* const read = reinterpret_cast<DdiReadBackBuffer*>(record);
        const ImgSize dstSize = {read->width, read->height};
        const ImgSize srcSize = {4, 2};
        read->capture(read->dst, ImgFormat(read->format), &dstSize, reinterpret_cast<const uint8_t*>(source),
                      IMG_FORMAT_XRGB_8888, &srcSize, 16);
        return uint32_t(DDI_OK);
    });
    GrScopedDevice device;
    EXPECT_EQ(GrDeviceCaptureBackBuffer(device.Get(), IMG_FORMAT_RGB_565, &dstSize, reinterpret_cast<uint8_t*>(dst)),
              1u);
    // The printed text ends in a newline because the script's output does. The destination is two
    // pixels wide, so its first four entries are the two rows of the overlap.
    char text[64];
    std::snprintf(text, sizeof text, "%04x %04x %04x %04x\n", dst[0], dst[1], dst[2], dst[3]);
    EXPECT_EQ(text, expected);
    // Entries 4 to 7 are the two destination rows that the source does not reach; 8 and 9 lie
    // behind the image.
    for (uint32_t i = 4; i < 10; ++i)
        EXPECT_EQ(dst[i], 0xABCD) << "pixel " << i << " lies outside the overlap";

    // No source: the whole destination (height x pitch) is zeroed, no more.
    GrDeviceCaptureCallback(reinterpret_cast<uint8_t*>(dst), IMG_FORMAT_RGB_565, &dstSize, nullptr,
                            IMG_FORMAT_XRGB_8888, nullptr, 0);
    // Four rows of two 16-bit pixels make 16 bytes, which are these eight entries; the one after
    // them keeps its fill value.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(dst[i], 0u);
    EXPECT_EQ(dst[8], 0xABCD);
    // Block formats cannot be requested.
    KV_EXPECT_ASSERTS("GrDev\\.cpp", ".*IMG_FMT_BLOCK.*",
                      GrDeviceCaptureBackBuffer(device.Get(), IMG_FORMAT_DXT1, &dstSize,
                                                reinterpret_cast<uint8_t*>(dst)));
}

// The queries work without a device and write their answers through pointers. They clear the
// outputs before asking, so a refusal leaves zeros and not old values, and callers can tell the
// end of a list by the return value.
TEST_F(DeviceTest, QueriesZeroTheirOutputsAndEnumerateModes)
{
    // A back end that knows nothing: outputs zeroed, the name's first
    // character too, and the answer is a refusal.
    ddirec::SetScript(DDI_OP_QUERY_CAPS, ddirec::Answers({DDI_NO_DEVICE}));
    // The x characters show how much of the buffer is touched: the first becomes the terminator
    // and the second stays.
    char16_t name[8] = u"xxxxxxx";
    uint32_t caps = 5;
    uint32_t memory = 5;
    EXPECT_FALSE(GrDeviceQueryCaps(GR_BACK_END_DX8, 1, 8, name, &caps, &memory));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(name[1], u'x');
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(memory, 0u);
    const auto query = ddirec::RecordsOf(DDI_OP_QUERY_CAPS).at(0);
    // There is no device to name, so the query goes out on slot 0 and the back end is the one
    // asked for.
    EXPECT_EQ(query.slot, 0u);
    EXPECT_EQ(query.backEnd, uint32_t(GR_BACK_END_DX8));
    EXPECT_EQ(query.As<DdiQueryCaps>().adapter, 1u);
    EXPECT_EQ(query.As<DdiQueryCaps>().nameChars, 8u);
    // Without a name buffer the name is left alone.
    name[0] = u'y';
    // The pointer is valid but the length is 0, and it is the length that decides. The memory
    // output is null here, which the call accepts.
    EXPECT_FALSE(GrDeviceQueryCaps(GR_BACK_END_DX8, 0, 0, name, &caps, nullptr));
    EXPECT_EQ(name[0], u'y');
    // Answering 0 fills them.
    ddirec::SetScript(DDI_OP_QUERY_CAPS, [](const Context&, DdiRecord* record) {
        const auto* const query = reinterpret_cast<DdiQueryCaps*>(record);
        *query->caps = 0x100000;
        *query->videoMemory = 64u << 20;
        return uint32_t(DDI_OK);
    });
    EXPECT_TRUE(GrDeviceQueryCaps(GR_BACK_END_DX9, 0, 0, nullptr, &caps, &memory));
    EXPECT_EQ(caps, 0x100000u);
    EXPECT_EQ(memory, 64u << 20);

    // Three modes, then an index past the last.
    ddirec::SetScript(DDI_OP_GET_DISPLAY_MODE, [](const Context&, DdiRecord* record) {
        // Modes 0 to 2 exist, and their sizes are multiples of 640 x 480: mode 2 gives 1920 x
        // 1440.
        const auto* const mode = reinterpret_cast<DdiGetDisplayMode*>(record);
        if (mode->mode >= 3)
            return uint32_t(DDI_NO_MODE);
        *mode->width = 640 * (mode->mode + 1);
        *mode->height = 480 * (mode->mode + 1);
        *mode->bitsPerPixel = mode->mode == 0 ? 16 : 24;
        *mode->refreshRate = 60;
        return uint32_t(DDI_OK);
    });
    std::vector<std::string> modes;
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    // The loop ends at the first refusal, which comes at index 3. That last query has already
    // cleared the outputs, so width and rate are 0 afterwards although three modes were listed.
    for (uint32_t i = 0; GrDeviceGetAdapterInfo(GR_BACK_END_DX9, 0, i, &width, &height, &bits, &rate); ++i)
        modes.push_back(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits) + "@" +
                        std::to_string(rate));
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480x16@60", "1280x960x24@60", "1920x1440x24@60"}));
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(rate, 0u);
}

// The back-end choice: Direct3D 9 when its capability query answers 0 with
// bit 0x100000 and without 0x8000, else Direct3D 8 when it answers 0 without
// 0x8000, else 2. Made once per process, so each case runs in a fresh run.
TEST_F(DeviceTest, BackEndChoice)
{
    // In the first row Direct3D 9 is accepted and Direct3D 8 is not asked. In the second 0x108000
    // contains the excluded bit 0x8000, and in the third 0x100000 is absent. In the last two
    // neither back end qualifies, and the choice still falls on Direct3D 8.
    const struct {
        uint32_t dx9Answer, dx9Caps, dx8Answer, dx8Caps, chosen;
        bool dx8Asked;
    } rows[] = {
        {DDI_OK, 0x100000, DDI_OK, 0, GR_BACK_END_DX9, false},
        {DDI_OK, 0x108000, DDI_OK, 0, GR_BACK_END_DX8, true},
        {DDI_OK, 0x001000, DDI_OK, 0, GR_BACK_END_DX8, true},
        {DDI_NO_RUNTIME, 0x100000, DDI_OK, 0x8000, GR_BACK_END_DX8, true},
        {DDI_NO_RUNTIME, 0, DDI_NO_RUNTIME, 0, GR_BACK_END_DX8, true},
    };
    for (const auto& row : rows) {
        // Both back ends get their answer before the choice is made; the last argument of
        // SetScript says which of them the script is for.
        for (const auto& [backEnd, answer, caps] :
             {std::tuple{uint32_t(GR_BACK_END_DX9), row.dx9Answer, row.dx9Caps},
              std::tuple{uint32_t(GR_BACK_END_DX8), row.dx8Answer, row.dx8Caps}})
            ddirec::SetScript(
                DDI_OP_QUERY_CAPS,
                [answer = answer, caps = caps](const Context&, DdiRecord* record) {
                    *reinterpret_cast<DdiQueryCaps*>(record)->caps = caps;
                    return answer;
                },
                backEnd);
        GR_IN_FRESH_PROCESS({
            GrScopedDevice first(GR_BACK_END_CHOOSE);
            GrScopedDevice second(GR_BACK_END_CHOOSE);
            EXPECT_EQ(GrDeviceGetBackEnd(first.Get()), row.chosen);
            EXPECT_EQ(GrDeviceGetBackEnd(second.Get()), row.chosen);
            // Asked about adapter 0 with only the capability output; the
            // second device asks nothing.
            const std::vector<ddirec::Exec> queries = ddirec::RecordsOf(DDI_OP_QUERY_CAPS);
            ASSERT_EQ(queries.size(), row.dx8Asked ? 2u : 1u);
            EXPECT_EQ(queries[0].backEnd, uint32_t(GR_BACK_END_DX9));
            for (const ddirec::Exec& query : queries) {
                // The capability word is the one output asked for, so the other pointers in the
                // record are null.
                const auto q = query.As<DdiQueryCaps>();
                EXPECT_EQ(query.slot, 0u);
                EXPECT_EQ(q.adapter, 0u);
                EXPECT_EQ(q.name, nullptr);
                EXPECT_EQ(q.videoMemory, nullptr);
                EXPECT_NE(q.caps, nullptr);
            }
            // The queries with back end 0 use the same choice.
            uint32_t caps = 0;
            GrDeviceQueryCaps(GR_BACK_END_CHOOSE, 0, 0, nullptr, &caps, nullptr);
            EXPECT_EQ(ddirec::RecordsOf(DDI_OP_QUERY_CAPS).back().backEnd, row.chosen);
        });
    }
}

// A device's life on the recording back end, listed by ddi.py.
TEST_F(DeviceTest, EndToEndListing)
{
    std::string seen;
    // The script collects what it reads, so the string shows both the values seen and how often
    // changes were applied. Its write-back passes 0 as the mark and therefore causes no further
    // change record.
    ddirec::SetScript(DDI_OP_APPLY_CHANGES, [&seen](const Context& context, DdiRecord*) {
        // A back end applying changes reads the current set's values and
        // writes back the window position it used.
        uint32_t set = 0, width = 0, height = 0;
        context.services->deviceSlotGetStateSet(context.slot, &set);
        context.services->deviceSlotGetState(context.slot, GR_STATE_WIDTH, &width);
        context.services->deviceSlotGetState(context.slot, GR_STATE_HEIGHT, &height);
        seen += std::to_string(set) + ":" + std::to_string(width) + "x" + std::to_string(height) + " ";
        context.services->deviceSlotSetState(context.slot, set, GR_STATE_WINDOW_X, 16, 0);
        return uint32_t(DDI_OK);
    });
    GrScopedDevice device;
    const HGrDevice d = device.Get();
    const std::string slot = std::to_string(device.Slot());
    GrDeviceSelectStateSet(d, 2);
    GrDeviceSetState(d, 2, GR_STATE_WIDTH, 800);
    GrDeviceSetState(d, 2, GR_STATE_HEIGHT, 600);
    const uint32_t fog = 0xFF8090A0;
    const uint32_t black = 0xFF000000;
    const uint32_t blue = 0xFF0000FF;
    // Nothing is sent yet: these records queue up until the clear opens the frame. The pop sends
    // the saved fog again and the fade range with it, which explains the third fog record and the
    // fade range of 0 in the listing.
    GrDeviceSetFog(d, &fog, 10.0f, 200.0f);
    GrDevicePushFog(d);
    GrDeviceSetFog(d, &black, 1.0f, 2.0f);
    GrDevicePopFog(d);
    const float plane[4] = {0, 0, 1, -5};
    GrDeviceSetClipPlanes(d, 1, plane);
    // Opening the frame sends the queued records and the pending changes in one call: 3 x 24 + 20
    // + 32 + 12 = 136 bytes. The clear itself waits for the end of the frame.
    GrDeviceClear(d, DDI_CLEAR_COLOUR | DDI_CLEAR_DEPTH, &kBlack);
    const GrRectF top = {0.0f, 0.0f, 1.0f, 0.5f};
    // The frame is open, so this viewport is listed with apply=1 and causes no change record.
    GrDeviceSetViewport(d, &top);
    GrDeviceEndFrame(d);
    GrDeviceClear(d, DDI_CLEAR_COLOUR, &blue);
    GrDeviceEndFrame(d);
    EXPECT_EQ(GrDeviceGetState(d, GR_STATE_WINDOW_X), 16u);
    // One entry means that changes were applied once, although two frames were drawn.
    EXPECT_EQ(seen, "2:800x600 ");
    device.Close();

    const std::string graph = std::to_string(ddirec::RecordsOf(DDI_OP_PERF_GRAPH).at(0).Word(8));
    // The calls follow the submissions: creation, the opening of the first frame, the two ends of
    // frame and the destruction. The frames' sizes are the sums of their records, 16 + 28 + 20 +
    // 12 = 76 and 16 + 20 + 12 = 48.
    EXPECT_EQ(ddirec::Decode(), (std::vector<std::string>{
                                    "call 3 slot " + slot + " bytes 20",
                                    "  CREATE_DEVICE 20 adapter=0 services=@",
                                    "call 3 slot " + slot + " bytes 136",
                                    "  SET_FOG 24 colour=0xff8090a0 start=10 end=200 apply=0",
                                    "  SET_FOG 24 colour=0xff000000 start=1 end=2 apply=0",
                                    "  SET_FOG 24 colour=0xff8090a0 start=10 end=200 apply=0",
                                    "  SET_FADE_RANGE 20 near=0 far=0 apply=0",
                                    "  SET_CLIP_PLANES 32 apply=0 count=1 plane0=(0,0,1,-5)",
                                    "  APPLY_CHANGES 12 changes=0xffffffff",
                                    "call 3 slot " + slot + " bytes 76",
                                    "  CLEAR 16 flags=3 colour=0x00000000",
                                    "  SET_VIEWPORT 28 x0=0 y0=0 x1=1 y1=0.5 apply=1",
                                    "  PERF_GRAPH 20 graph=" + graph + " values=@",
                                    "  END_FRAME 12 reset=0",
                                    "call 3 slot " + slot + " bytes 48",
                                    "  CLEAR 16 flags=1 colour=0xff0000ff",
                                    "  PERF_GRAPH 20 graph=" + graph + " values=@",
                                    "  END_FRAME 12 reset=0",
                                    "call 3 slot " + slot + " bytes 8",
                                    "  DESTROY_DEVICE 8",
                                }));
}

}  // namespace
