// The item icon control on the frame framework over the graphics engine's
// recording fake: its geometry against the numpy-free python model beside
// this file (item_icon_model.py), the cells each style selects, the quantity
// digits and key labels, the tooltips, the placeholder child and the misuse
// that ends the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

// Tooltip calls of the control, recorded in place of the framework's.
namespace {
// One recorded call. The words depend on fn: FrSetTip stores its style and then the payload words,
// FrSetTipParams stores reference, alignment and the two offsets, and FrClearTip stores none. Only
// FrSetTip fills proc.
struct TipCall {
    std::string fn;
    FrProc proc = nullptr;
    std::vector<uint32_t> words;
};
// The log is shared by the whole test process, so the fixture empties it in SetUp and tests clear
// it again just before the call they want to observe.
std::vector<TipCall>& Tips()
{
    static std::vector<TipCall> calls;
    return calls;
}
} // namespace

// These three definitions stay outside the unnamed namespace because the control has to link
// against them. The payload is copied word by word, so the record does not depend on the caller's
// buffer after the call. Setting item 7's tooltip, for example, records {1024, 7, 255}.
void FrSetTip(HFrame, uint32_t style, FrProc proc, const void* data, uint32_t size)
{
    TipCall call{"FrSetTip", proc, {style}};
    for (uint32_t i = 0; i < size / 4; ++i) call.words.push_back(static_cast<const uint32_t*>(data)[i]);
    Tips().push_back(call);
}
// The offset must point at two floats. Both are stored as whole numbers so that one word vector
// can hold the entire call.
void FrSetTipParams(HFrame, uint32_t reference, uint32_t alignment, const float* offset)
{
    Tips().push_back({"FrSetTipParams", nullptr, {reference, alignment, uint32_t(offset[0]), uint32_t(offset[1])}});
}
void FrClearTip(HFrame) { Tips().push_back({"FrClearTip", nullptr, {}}); }

namespace {


// The graphics fake records textures by name, so tests turn the expected file id into the same
// kind of name before comparing.
std::u16string ArtName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// What one model of a content layer shows.
struct Drawn {
    std::u16string texture;   // the art's archive name, empty for the item's icon
    float s0 = NAN, t0 = NAN; // texture transform 0's translation (NAN: none)
    uint32_t alpha = 0;
    float scale = 0;          // transform 0's x scale
};

// Reads back what the frame shows in one layer by joining three sources: the frame's model list,
// the fake's model, material and texture records, and the fake's call log for the texture
// transform. The result keeps the order in which the frame lists its models.
std::vector<Drawn> Layer(HFrame frame, uint32_t layer)
{
    std::vector<Drawn> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel handle : models) {
        const uint32_t id = GrFakeIdOf(handle);
        const GrFakeModel& model = GrFakeModelRec(id);
        Drawn d;
        // Only the first texture of the first material is looked at. The at() calls throw if a
        // model has none, which fails the test instead of reading out of bounds.
        d.texture = GrFakeTextureRec(GrFakeMaterialRec(model.materials.at(0)).textures.at(0)).name;
        d.alpha = model.alpha;
        d.scale = model.transformMatrix.m[0][0];
        const auto& calls = GrFakeCalls();
        // The log is searched from the newest call backwards, so the transform set last for this
        // model wins. Values 3 and 7 are the fourth entries of the first two four-wide rows, which
        // hold the translation. If no call is found, both stay NAN and cannot equal an expected
        // cell.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->fn == "GrModelSetTexTransform" && it->ids.at(0) == id) {
                d.s0 = it->values.at(3);
                d.t0 = it->values.at(7);
                break;
            }
        }
        out.push_back(d);
    }
    return out;
}

// The python model's records: "geo" rows by slot, "cell" origins by atlas and n.
struct Model {
    std::vector<std::vector<float>> geo;
    std::map<std::string, std::vector<std::pair<float, float>>> cells;
};
// Runs the script once per process and keeps the parsed result for all tests. If the script cannot
// run, the model stays empty: the geometry test then stops at its row count check, and Cell
// throws.
const Model& PythonModel()
{
    static Model model = [] {
        Model m;
        const std::string path = std::string(KV_SOURCE_DIR) + "/Products/Kv/Windows/Controls/Tests/item_icon_model.py";
        FILE* const pipe = ::popen(("python3 '" + path + "'").c_str(), "r");
        std::string text;
        char buffer[4096];
        for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        if (pipe != nullptr) ::pclose(pipe);
        std::istringstream in(text);
        std::string kind;
        // Records are separated by whitespace: "geo" is followed by a slot and eight floats, any
        // other kind by an atlas name, n, s and t. Slot and n are read but not used as indexes, so
        // the script must print its rows in ascending order from 0.
        while (in >> kind) {
            if (kind == "geo") {
                uint32_t slot = 0;
                std::vector<float> row(8);
                in >> slot;
                for (float& v : row) in >> v;
                m.geo.push_back(row);
            } else {
                std::string atlas;
                float n, s, t;
                in >> atlas >> n >> s >> t;
                m.cells[atlas].push_back({s, t});
            }
        }
        return m;
    }();
    return model;
}

// Both lookups use at(), so an unknown atlas or a cell number beyond the list throws instead of
// comparing against a made-up origin.
std::pair<float, float> Cell(const char* atlas, uint32_t n) { return PythonModel().cells.at(atlas).at(n); }

// Each scripted item's quantity equals its id, which lets the quantity tests use the id as the
// expected count. All four model files are stored from the start, so icons for these items get no
// placeholder child unless a test changes storedFiles.
class GmCtlItemImageTest : public UiKitTest {
public:
    static constexpr float kHeight = 45;   // the icons' frame height

protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        WinKit().items[7] = {7, 500, 0};
        WinKit().items[10] = {10, 501, 0};
        WinKit().items[250] = {250, 502, 0};
        WinKit().items[1] = {1, 503, 0};
        WinKit().storedFiles = {500, 501, 502, 503};
        Tips().clear();
    }
    void TearDown() override
    {
        // The base teardown runs before the kit is reset, so anything it triggers in a remaining
        // icon still finds the scripted items.
        UiKitTest::TearDown();
        WinKitReset();
    }

    // Creates a 36 by 45 icon and steps once so that its content is built before the test looks at
    // it. The size is set before that step because the model scale derives from the height.
    HFrame MakeIcon(uint32_t style, uint32_t item, uint32_t kind = GMCTL_ITEM_KIND_ITEM, uint32_t param = 0)
    {
        // The record's order is style, param, item, kind, which differs from this helper's
        // argument order.
        const GmCtlItemImageCreate create = {style, param, item, kind};
        const HFrame icon = FrCreate(0, 0, 1, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        float pos[2] = {10, 10}, size[2] = {36, kHeight};
        FrSetPos(icon, pos, size);
        Step();
        return icon;
    }
};

TEST_F(GmCtlItemImageTest, GeosetsAndCellsFollowTheGeometryTable)
{
    const Model& model = PythonModel();
    ASSERT_EQ(model.geo.size(), 9u) << "the python model did not run";
    // The fake numbers geosets from 1 in creation order, so the icon's nine are before + 1 to
    // before + 9. Nothing else may create a geoset between this count and MakeIcon.
    const uint32_t before = GrFakeCount('g');
    // Quantity 250 puts three digits in layer 6 and marker A puts a model in layer 5, so the scale
    // check at the end has models to look at in those layers too. The expected scale is 45 x 10 /
    // 9 = 50.
    const HFrame icon = MakeIcon(GMCTL_ITEM_QUANTITY | GMCTL_ITEM_MARKER_A, 250);
    ASSERT_GE(GrFakeCount('g'), before + 9);
    for (uint32_t slot = 0; slot < 9; ++slot) {
        const GrFakeGeoset& g = GrFakeGeosetRec(before + 1 + slot);
        const std::vector<float>& r = model.geo[slot];   // x0 y0 x1 y1 s0 t0 s1 t1
        // Four vertices of x, y, z, s, t. The t axis runs against y: the two vertices at y0 take
        // t1 and the two at y1 take t0.
        const std::vector<float> expected = {
            r[0], r[1], 0, r[4], r[7], r[2], r[1], 0, r[6], r[7],
            r[0], r[3], 0, r[4], r[5], r[2], r[3], 0, r[6], r[5],
        };
        EXPECT_EQ(g.format, 0x101u);
        ASSERT_EQ(g.vertices.size(), expected.size()) << "slot " << slot;
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(g.vertices[i], expected[i]) << "slot " << slot;
        // Two triangles with the same winding, sharing the edge between vertices 1 and 2.
        EXPECT_EQ(g.indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    }
    // The picture is the item's icon texture.
    EXPECT_NE(std::find(WinKit().calls.begin(), WinKit().calls.end(), "UiIconGetTexture 250"), WinKit().calls.end());
    // Every model scales by the height x 10/9 on both axes.
    for (uint32_t layer : {1u, 2u, 4u, 5u, 6u})
        for (const Drawn& d : Layer(icon, layer)) EXPECT_FLOAT_EQ(d.scale, kHeight * 10 / 9) << "layer " << layer;
}

TEST_F(GmCtlItemImageTest, StylesSelectCellsAlphaAndTooltip)
{
    struct Case {
        uint32_t style, item;
        int32_t background;    // -1: none drawn
        uint32_t overlay;
        uint32_t alpha;        // 0: no icon
    };
    // The pairs of rows show which bit wins. Adding 0x1000 to 0x4 moves the background from cell 3
    // to cell 2, and 0x8 beats 0x800, giving overlay 2 and alpha 192. Style 0x1 drops the
    // background but keeps the icon.
    const Case cases[] = {
        {0x1000 | 0x4, 7, 2, 3, 255},
        {0x4, 7, 3, 3, 255},
        {0x8, 7, 0, 2, 192},
        {0x800, 7, 0, 1, 255},
        {0x800 | 0x8, 7, 0, 2, 192},
        {0x1, 7, -1, 0, 255},
        {0x2, 0, -1, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const HFrame icon = MakeIcon(c.style, c.item);
        const std::vector<Drawn> background = Layer(icon, 1), overlay = Layer(icon, 4), iconLayer = Layer(icon, 2);
        ASSERT_EQ(background.size(), c.background < 0 ? 0u : 1u);
        if (c.background >= 0) {
            EXPECT_EQ(background[0].texture, ArtName(108152));
            EXPECT_FLOAT_EQ(background[0].s0, Cell("slot", uint32_t(c.background)).first);
            EXPECT_FLOAT_EQ(background[0].t0, Cell("slot", uint32_t(c.background)).second);
        }
        // The overlay is expected in every case, even with no background and no item.
        ASSERT_EQ(overlay.size(), 1u);
        EXPECT_EQ(overlay[0].texture, ArtName(108154));
        EXPECT_FLOAT_EQ(overlay[0].s0, Cell("slot", c.overlay).first);
        EXPECT_FLOAT_EQ(overlay[0].t0, Cell("slot", c.overlay).second);
        ASSERT_EQ(iconLayer.size(), c.alpha == 0 ? 0u : 1u);
        if (c.alpha != 0) EXPECT_EQ(iconLayer[0].alpha, c.alpha);
        if (c.item == 0) {
            // An empty icon draws background and overlay only and answers 0.
            for (uint32_t layer : {2u, 5u, 6u}) EXPECT_TRUE(Layer(icon, layer).empty());
            EXPECT_EQ(UiKitArgHex(nullptr, 0), "");
            // Both start at 1 so that the zeros checked below must have been written by the
            // control.
            uint32_t item = 1, count = 1;
            FrSendMsg(icon, GMCTL_ITEM_MSG_GET_ITEM, 0, &item);
            FrSendMsg(icon, GMCTL_ITEM_MSG_GET_COUNT, 0, &count);
            EXPECT_EQ(item, 0u);
            EXPECT_EQ(count, 0u);
        }
        FrDestroy(icon);
        Step();
    }
    EXPECT_TRUE(Tips().empty());   // creation sets no tooltip
}

TEST_F(GmCtlItemImageTest, QuantityDigitsAndKeyLabels)
{
    struct Quantity {
        uint32_t item;
        int32_t override;
        std::vector<uint32_t> digits;
    };
    // A count of 1 or 0 draws no digits. Otherwise there is one model per decimal digit, most
    // significant first, and the digit's value is its cell number: 250 gives cells 2, 5, 0. An
    // override of -1 means that no count message is sent.
    const Quantity quantities[] = {
        {1, -1, {}}, {7, -1, {7}}, {10, -1, {1, 0}}, {250, -1, {2, 5, 0}}, {7, 100, {1, 0, 0}}, {250, 0, {}},
    };
    for (const Quantity& q : quantities) {
        SCOPED_TRACE(q.item);
        const HFrame icon = MakeIcon(GMCTL_ITEM_QUANTITY, q.item);
        if (q.override != -1) {
            // The layer must still match the held quantity after this step. For item 7 with
            // override 100, one digit remains here and three appear only after the invalidation
            // below. The temporary vector is just scratch space for the digits.
            FrSendMsg(icon, GMCTL_ITEM_MSG_SET_COUNT, uintptr_t(q.override), nullptr);
            Step();
            // Message 66 alone draws nothing new until the next invalidation.
            EXPECT_EQ(Layer(icon, 6).size(), GmCtlItemDigits(q.item, std::vector<uint32_t>(3).data()));
            FrInvalidate(icon);
            Step();
        }
        const std::vector<Drawn> digits = Layer(icon, 6);
        ASSERT_EQ(digits.size(), q.digits.size());
        for (size_t k = 0; k < digits.size(); ++k) {
            EXPECT_EQ(digits[k].texture, ArtName(107278));
            EXPECT_FLOAT_EQ(digits[k].s0, Cell("digit", q.digits[k]).first);
            EXPECT_FLOAT_EQ(digits[k].t0, Cell("digit", q.digits[k]).second);
        }
        uint32_t count = 0;
        FrSendMsg(icon, GMCTL_ITEM_MSG_GET_COUNT, 0, &count);
        // The count query answers the override at once, even an override of 0, and otherwise the
        // held quantity.
        EXPECT_EQ(count, q.override == -1 ? q.item : uint32_t(q.override));
        FrDestroy(icon);
        Step();
    }

    // Several codes may share a cell, as 48 and 95 do. Code 44 has no label and follows one that
    // does, so it also proves that an unmapped code removes the label already shown. Unlike the
    // count, a key change needs no invalidation here.
    const std::pair<uint32_t, int32_t> keys[] = {{49, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21}, {44, -1}, {0, -1}};
    const HFrame icon = MakeIcon(0, 7);
    for (const auto& [code, cell] : keys) {
        SCOPED_TRACE(code);
        FrSendMsg(icon, GMCTL_ITEM_MSG_SET_KEY, code, nullptr);
        Step();
        const std::vector<Drawn> labels = Layer(icon, 5);
        ASSERT_EQ(labels.size(), cell < 0 ? 0u : 1u);
        if (cell < 0) continue;
        EXPECT_EQ(labels[0].texture, ArtName(143031));
        EXPECT_FLOAT_EQ(labels[0].s0, Cell("key", uint32_t(cell)).first);
        EXPECT_FLOAT_EQ(labels[0].t0, Cell("key", uint32_t(cell)).second);
    }
    // Marker B wins over marker A.
    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_KEY, 0, nullptr);
    // Markers use the same layer as key labels, so the size check also proves that only one of the
    // two markers is drawn. Marker A alone then uses the same art file as the quantity digits.
    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_STYLE, GMCTL_ITEM_MARKER_A | GMCTL_ITEM_MARKER_B, nullptr);
    Step();
    ASSERT_EQ(Layer(icon, 5).size(), 1u);
    EXPECT_EQ(Layer(icon, 5)[0].texture, ArtName(337391));
    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_STYLE, GMCTL_ITEM_MARKER_A, nullptr);
    Step();
    ASSERT_EQ(Layer(icon, 5).size(), 1u);
    EXPECT_EQ(Layer(icon, 5)[0].texture, ArtName(107278));
}

TEST_F(GmCtlItemImageTest, TooltipsFollowMessages66And69)
{
    struct Case {
        uint32_t style, item, kind;
        int32_t count;             // message 66 first when not -1
        FrProc proc;               // null: no tooltip call at all
        std::vector<uint32_t> data;
        uint32_t reference, alignment;
    };
    // The kind picks the tooltip procedure, and a count override switches a plain item to the
    // quantity one, with the count between the item and 255. Style 0x100 changes only the
    // placement, while 0x400 and 0x8 suppress the tooltip.
    const Case cases[] = {
        {0, 7, 0, -1, GmTipItemProc, {7, 255}, 12, 3},
        {0x100, 7, 0, -1, GmTipItemProc, {7, 255}, 10, 5},
        {0, 7, 0, 4, GmTipItemQuantityProc, {7, 4, 255}, 12, 3},
        {0, 3, 1, -1, GmTipPvpItemProc, {3, 255}, 12, 3},
        {0, 5, 2, -1, GmTipAcctPvpItemProc, {5, 255}, 12, 3},
        {0x400, 7, 0, -1, nullptr, {}, 0, 0},
        {0x8, 7, 0, -1, nullptr, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The icon starts empty because creation sets no tooltip; the item message has to do it.
        // In the count case the override is sent to the empty icon and must survive the item
        // change.
        const HFrame icon = MakeIcon(c.style, 0);
        Tips().clear();
        if (c.count != -1) FrSendMsg(icon, GMCTL_ITEM_MSG_SET_COUNT, uintptr_t(c.count), nullptr);
        // Drops whatever the count message recorded, so the checks below see only the calls made
        // by the item message.
        Tips().clear();
        const GmCtlItemImageItem item = {0, c.item, c.kind};
        FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item), nullptr);
        if (c.proc == nullptr) {
            EXPECT_TRUE(Tips().empty());
        } else {
            // Exactly two calls in a fixed order: the tooltip itself, then its placement. The
            // first word of the first record is the style, 1024, and the payload follows.
            ASSERT_EQ(Tips().size(), 2u);
            EXPECT_EQ(Tips()[0].proc, c.proc);
            std::vector<uint32_t> expected = {1024};
            expected.insert(expected.end(), c.data.begin(), c.data.end());
            EXPECT_EQ(Tips()[0].words, expected);
            EXPECT_EQ(Tips()[1].words, (std::vector<uint32_t>{c.reference, c.alignment, 0, 0}));
        }
        FrDestroy(icon);
        Step();
    }
    // Clearing the item clears the tooltip.
    const HFrame icon = MakeIcon(0, 7);
    const GmCtlItemImageItem none = {0, 0, 0};
    FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&none), nullptr);
    ASSERT_FALSE(Tips().empty());
    EXPECT_EQ(Tips().back().fn, "FrClearTip");
}

TEST_F(GmCtlItemImageTest, AStaleItemShowsEmpty)
{
    // An unknown id keeps its background and overlay but gets neither picture nor placeholder
    // child, so it does not wait for a file.
    const HFrame icon = MakeIcon(GMCTL_ITEM_QUANTITY, 99);   // not held by the item client
    EXPECT_EQ(Layer(icon, 1).size(), 1u);
    EXPECT_EQ(Layer(icon, 4).size(), 1u);
    EXPECT_TRUE(Layer(icon, 2).empty());
    EXPECT_EQ(FrGetChildById(icon, 0), 0u);
}

TEST_F(GmCtlItemImageTest, PlaceholderFadesOnceTheFileIsStored)
{
    struct Case {
        uint32_t flags;
        uint32_t waitFor;   // the file that must arrive
    };
    // Links model file 600 to geometry file 601, the file that the 0x4 case waits for.
    WinKit().compositeGeometry[600] = 601;
    for (const Case& c : {Case{0, 600}, Case{0x4, 601}}) {
        SCOPED_TRACE(c.flags);
        WinKit().items[42] = {1, 600, c.flags};
        // Only the awaited file may be missing. With 0x4 the model file 600 is already there and
        // 601 is not; without it, 600 itself is absent.
        WinKit().storedFiles = {c.flags != 0 ? 600u : 0u};
        const HFrame icon = MakeIcon(0, 42);
        const HFrame loader = FrGetChildById(icon, 0);
        ASSERT_NE(loader, 0u);
        Step();   // made while the icon built its content: drawn from the next step on
        ASSERT_EQ(Layer(loader, 0).size(), 1u);
        EXPECT_EQ(Layer(loader, 0)[0].texture, ArtName(257172));
        Steps(20, 50);                                   // a second of polling: still waiting
        EXPECT_FLOAT_EQ(FrGetAlpha(loader), 1.0f);
        WinKit().storedFiles.insert(c.waitFor);
        // Three steps of 50 ms cover 150 ms, enough to include one poll whatever its phase. The 16
        // steps after that add 800 ms, by which time the fade must have finished.
        Steps(3, 50);                                    // the next 0.1 s poll starts the fade
        EXPECT_LT(FrGetAlpha(loader), 1.0f);
        Steps(16, 50);
        EXPECT_FLOAT_EQ(FrGetAlpha(loader), 0.0f);
        EXPECT_TRUE(FrIsValid(loader));                  // stays as an invisible child
        // A new item (whose model file is stored) removes it.
        EXPECT_NE(FrGetChildById(icon, 0), 0u);
        // This case replaced the fixture's stored files, so item 7's model file has to be put
        // back. Otherwise the new item would get a placeholder of its own and the last check would
        // fail.
        WinKit().storedFiles.insert(500);
        const GmCtlItemImageItem other = {0, 7, 0};
        FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&other), nullptr);
        Step();
        EXPECT_EQ(FrGetChildById(icon, 0), 0u);
        FrDestroy(icon);
        Step();
    }
}

TEST_F(GmCtlItemImageTest, PvpItemsWaitForTheFileTheirFlagByteNames)
{
    // A PvP item's flag byte is its record's fourth word, an entry's the
    // third; bit 0x4 makes the item composite (its geometry file is waited for).
    ASSERT_EQ(ConstGetPvpItem(2)->w[3] & 0x4, 0x4u);
    // These checks guard the choice of table records. Item 8 and entry 2 each have the bit in the
    // word that must be ignored, so reading the wrong word would make them composite and fail the
    // cases below.
    ASSERT_EQ(ConstGetPvpItem(8)->w[3] & 0x4, 0u);
    ASSERT_EQ(ConstGetPvpItem(8)->w[2] & 0x4, 0x4u) << "a record whose third word alone has the bit";
    ASSERT_EQ(ConstGetPvpItemEntry(2)->w[2] & 0x4, 0u);
    ASSERT_EQ(ConstGetPvpItemEntry(2)->w[3] & 0x4, 0x4u) << "an entry whose fourth word alone has the bit";
    struct Case {
        uint32_t kind, id;
        uint32_t waitFor;
        bool composite;
    };
    const Case cases[] = {
        {GMCTL_ITEM_KIND_PVP_ITEM, 2, 700, true},
        {GMCTL_ITEM_KIND_PVP_ITEM, 8, ConstGetPvpItem(8)->w[0], false},
        {GMCTL_ITEM_KIND_PVP_ENTRY, 2, ConstGetPvpItemEntry(2)->w[0], false},
    };
    WinKit().compositeGeometry[ConstGetPvpItem(2)->w[0]] = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        WinKit().calls.clear();
        // With nothing stored, every case starts with a placeholder. Only waitFor is added later,
        // so the fade can start only if the control polls exactly that file; for the composite
        // item the model file itself stays absent.
        WinKit().storedFiles.clear();
        const HFrame icon = MakeIcon(0, c.id, c.kind);
        const HFrame loader = FrGetChildById(icon, 0);
        ASSERT_NE(loader, 0u);
        // The rfind at position 0 tests for a prefix, because the recorded text may carry
        // arguments after the name. The calls were cleared before the icon was made, so a match
        // belongs to this case.
        const bool asked = std::find_if(WinKit().calls.begin(), WinKit().calls.end(), [](const std::string& call) {
                               return call.rfind("CompositeGetItemGeometry", 0) == 0;
                           }) != WinKit().calls.end();
        EXPECT_EQ(asked, c.composite);
        WinKit().storedFiles.insert(c.waitFor);
        Steps(3, 50);
        EXPECT_LT(FrGetAlpha(loader), 1.0f) << "the file it waits for arrived";
        FrDestroy(icon);
        Step();
    }
}

using GmCtlItemImageDeathTest = GmCtlItemImageTest;

TEST_F(GmCtlItemImageDeathTest, MisuseOfItsMessagesEndsTheProcess)
{
    // EdAssert writes the crash report and exits with code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style each death check starts the test program anew and runs this test
    // again up to its statement, so the child process builds its own icon. The parent's icon is
    // left untouched by the failing messages.
    const HFrame icon = MakeIcon(0, 7);
    // 250 is the largest count accepted and 251 the first that ends the process. The item and size
    // messages need a record; an icon is emptied by sending a record whose item is 0, not a null
    // pointer.
    EXPECT_EQ(FrSendMsg(icon, GMCTL_ITEM_MSG_SET_COUNT, 250, nullptr), 0u);
    EXPECT_EXIT(FrSendMsg(icon, GMCTL_ITEM_MSG_SET_COUNT, 251, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrSendMsg(icon, GMCTL_ITEM_MSG_SET_ITEM, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrSendMsg(icon, GMCTL_ITEM_MSG_SET_SIZE, 0, nullptr), testing::ExitedWithCode(1), "");
}

} // namespace
