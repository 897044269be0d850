// The card selection control: its track, springs and scroll bound against
// an independent numpy model (card_model.py), and the control itself on the
// UI kit: the reveal's sounds, the growth of the chosen and hovered cards,
// choosing with the mouse and the keys, disabling the chosen card, the
// captions drawn as text models in card units (laid out into the text cell
// of the model), the glow's scrolling texture, and the visible count's lower
// bound.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Products/Kv/Ui/Tests/Select/SelectFakes.h"
#include "Products/Kv/Ui/Tests/Select/SelectKit.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiCardSelect.h"
#include "TestSupport/KvTest.h"

namespace {

constexpr uint32_t kRevealSound = 175326;
constexpr uint32_t kChooseSound = 175330;

// One run of the model for every command: a line of numbers each.
std::vector<std::vector<double>> Model(const std::vector<std::string>& commands)
{
    std::ifstream in(KV_UI_SELECT_DIR "/card_model.py");
    std::stringstream script;
    script << in.rdbuf();
    std::string input;
    for (const std::string& c : commands) input += c + "\n";
    std::istringstream out(KvRunPython(script.str(), input));
    std::vector<std::vector<double>> lines;
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (double v; words >> v;) lines.back().push_back(v);
    }
    EXPECT_EQ(lines.size(), commands.size());
    lines.resize(commands.size());
    return lines;
}

std::string Args(const UiCardSelectParams& p, float a, float b)
{
    std::ostringstream s;
    s.precision(9);
    s << p.cardWidth << " " << p.cardHeight << " " << p.nearDepth << " " << p.farDepth << " " << p.visible << " " << a
      << " " << b;
    return s.str();
}

const UiCardSelectParams kKind = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
const UiCardSelectParams kSelector = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

TEST(UiCardSelectModel, TrackAndSplineMatchTheModel)
{
    struct Case {
        UiCardSelectParams params;
        float a, b;
    };
    // A frame taller than the card band (the fixed 75 degree view) and a
    // wide one (the view widens with the frame).
    const Case cases[] = {{kKind, 320, 240}, {kKind, 640, 100}, {kSelector, 320, 240}, {kSelector, 900, 120}};
    const float ts[] = {0.0f, 0.2f, 1.0f / 3.0f, 0.5f, 0.77f, 1.0f};
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        commands.push_back("track " + Args(c.params, c.a, c.b));
        for (const float t : ts) commands.push_back("eval " + Args(c.params, c.a, c.b) + " " + std::to_string(t));
    }
    const std::vector<std::vector<double>> model = Model(commands);
    size_t line = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Args(c.params, c.a, c.b));
        UiCardTrack track;
        UiCardTrackLayout(c.params, c.a, c.b, &track);
        const std::vector<double>& m = model[line++];
        ASSERT_EQ(m.size(), 2 + track.points.size());
        EXPECT_NEAR(track.fov, m[0], 1e-5);
        EXPECT_NEAR(track.width, m[1], 1e-5);
        for (size_t i = 0; i < track.points.size(); ++i) EXPECT_NEAR(track.points[i], m[2 + i], 1e-5) << i;
        for (const float t : ts) {
            float p[3], d[3];
            UiCardTrackEval(track, t, p, d);
            const std::vector<double>& e = model[line++];
            ASSERT_EQ(e.size(), 6u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p[k], e[size_t(k)], 1e-5) << "t " << t;
                EXPECT_NEAR(d[k], e[size_t(3 + k)], 1e-5) << "t " << t;
            }
        }
    }
}

TEST(UiCardSelectModel, SpringsMatchTheModel)
{
    const float smoothings[] = {0.1f, 0.2f, 0.5f};
    const uint32_t counts[] = {1u, 10u, 60u};
    std::vector<std::string> commands;
    for (const float smoothing : smoothings) {
        for (const uint32_t steps : counts) {
            std::ostringstream cmd;
            cmd << "spring " << smoothing << " 0 1 0 0.016 " << steps;
            commands.push_back(cmd.str());
        }
    }
    const std::vector<std::vector<double>> model = Model(commands);
    size_t line = 0;
    for (const float smoothing : smoothings) {
        for (const uint32_t steps : counts) {
            UiCardSpring s{smoothing, 0.0f, 1.0f, 0.0f};
            for (uint32_t i = 0; i < steps; ++i) UiCardSpringStep(&s, 0.016f);
            const std::vector<double>& m = model[line++];
            ASSERT_EQ(m.size(), 2u);
            EXPECT_NEAR(s.current, m[0], 1e-5) << smoothing << " " << steps;
            EXPECT_NEAR(s.velocity, m[1], 1e-5) << smoothing << " " << steps;
        }
    }
}

TEST(UiCardSelectModel, ScrollBoundMatchesTheModelAndIsZeroWhileTheRowFits)
{
    std::vector<std::string> commands;
    for (const uint32_t v : {4u, 8u, 10u})
        for (uint32_t n = 0; n <= 14; ++n) commands.push_back("limit " + std::to_string(v) + " " + std::to_string(n));
    const std::vector<std::vector<double>> model = Model(commands);
    size_t line = 0;
    for (const uint32_t v : {4u, 8u, 10u}) {
        for (uint32_t n = 0; n <= 14; ++n) {
            const std::vector<double>& m = model[line++];
            ASSERT_EQ(m.size(), 1u);
            EXPECT_NEAR(UiCardScrollLimit(v, n), m[0], 1e-6) << v << " " << n;
            if (n <= v - 2) {
                EXPECT_EQ(UiCardScrollLimit(v, n), 0.0f) << v << " " << n;
            }
        }
    }
}

// The text cell: the inner rectangle projected at the track's centre, in
// pixels over the text scale, and the scale back into card units.
TEST(UiCardSelectModel, TextCellMatchesTheModel)
{
    struct Case {
        UiCardSelectParams params;
        float a, b;
    };
    UiCardSelectParams small = kSelector, large = kKind;
    small.textScale = 2.0f;
    large.textScale = 0.5f;
    const Case cases[] = {{kKind, 320, 240}, {small, 900, 120}, {large, 640, 100}, {kSelector, 160, 120}};
    std::vector<std::string> commands;
    for (const Case& c : cases) {
        std::ostringstream cmd;
        cmd.precision(9);
        cmd << "cell " << c.params.cardWidth << " " << c.params.cardHeight << " " << c.params.nearDepth << " "
            << c.params.farDepth << " " << c.params.visible << " " << c.params.textScale << " " << c.a << " " << c.b;
        commands.push_back(cmd.str());
    }
    const std::vector<std::vector<double>> model = Model(commands);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        float cell[2], scale[3];
        UiCardTextCell(c.params, c.a, c.b, cell, scale);
        const std::vector<double>& m = model[i];
        ASSERT_EQ(m.size(), 4u);
        EXPECT_NEAR(cell[0], m[0], 1e-3) << i;
        EXPECT_NEAR(cell[1], m[1], 1e-3) << i;
        EXPECT_NEAR(scale[0], m[2], 1e-7) << i;
        EXPECT_NEAR(scale[1], m[3], 1e-7) << i;
    }
    float cell[2] = {1, 1}, scale[3] = {1, 1, 1};
    UiCardTextCell(kKind, 0, 240, cell, scale);
    EXPECT_EQ(cell[0], 0.0f) << "no frame, no cell";
}

TEST(UiCardSelectModel, NextSelectableWrapsAndSkips)
{
    const std::vector<bool> s = {true, false, true, true};
    EXPECT_EQ(UiCardNextSelectable(s, 3, 1), 0);
    EXPECT_EQ(UiCardNextSelectable(s, 0, 1), 2);
    EXPECT_EQ(UiCardNextSelectable(s, 0, -1), 3);
    EXPECT_EQ(UiCardNextSelectable(s, 2, -1), 0);
    EXPECT_EQ(UiCardNextSelectable({false, false}, 0, 1), -1);
}

// The control on the kit ---------------------------------------------------------------

class UiCardSelectTest : public SelectTest {
protected:
    void SetUp() override
    {
        SelectTest::SetUp();
        SelectSetRecordSize(5, 6, sizeof(UiCardNote));
        SelectSetRecordSize(5, 7, sizeof(UiCardNote));
    }
    void Make(const UiCardSelectParams& params, uint32_t count, std::vector<bool> selectable = {})
    {
        cards = FrCreate(parent, 128, 5, UiCardSelect, reinterpret_cast<uintptr_t>(&params), nullptr);
        ASSERT_NE(cards, 0u);
        Step();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t colour = 0xFF000000u | (i + 1) * 0x203040u;
            const HGrMaterial material = GrBuildSolidMaterialEx(&colour, 992, 0);
            quads.push_back(GrFakeCount('m') + 1);
            const UiCardAdd add{selectable.empty() || selectable[i] ? 1u : 0u, material, {0, 0}, {1, 1}};
            FrSendMsg(cards, UI_CARD_MSG_ADD, reinterpret_cast<uintptr_t>(&add), nullptr);
            HandleClose(material);
        }
        track = params;
    }
    int32_t Chosen() const
    {
        int32_t index = -2;
        FrSendMsg(cards, UI_CARD_MSG_SELECTED, 0, &index);
        return index;
    }
    // The growth of card i: the length of its picture's scaled x axis.
    float Growth(uint32_t i) const
    {
        const GrMatrix& m = GrFakeModelRec(quads[i]).transformMatrix;
        return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[1][0] * m.m[1][0] + m.m[2][0] * m.m[2][0]);
    }
    // The mouse position (-1..1 across the frame) of card i's centre.
    void CardCentre(uint32_t i, float* x, float* y) const
    {
        const GrMatrix& m = GrFakeModelRec(quads[i]).transformMatrix;
        UiCardTrack t;
        UiCardTrackLayout(track, float(kWidth), float(kHeight), &t);
        const float tx = std::tan(t.fov / 2), ty = tx / (float(kWidth) / float(kHeight));
        const float depth = m.m[2][3] + 1.3032253f;
        *x = m.m[0][3] / depth / tx;
        *y = m.m[1][3] / depth / ty;
    }
    void Mouse(uint32_t message, float x, float y, uint32_t doubleClick = 0)
    {
        FrMouseRecord r{1, doubleClick, x, y, 1, 0, 0};
        FrSendFrameMsg(FrResolve(cards), message, reinterpret_cast<uintptr_t>(&r), nullptr);
    }
    void Key(uint32_t code)
    {
        FrKeyRecord k{code, 0, 0};
        FrSendFrameMsg(FrResolve(cards), FR_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&k), nullptr);
    }
    static uint32_t Sounds(uint32_t id)
    {
        uint32_t n = 0;
        for (uint32_t s : SelectFakes().sounds) n += s == id ? 1 : 0;
        return n;
    }
    void Caption(int32_t index, uint32_t textId, uint32_t flags = 0)
    {
        const UiCardCaption c{index, flags, cards, TextEncodeId(textId)};
        FrSendMsg(cards, UI_CARD_MSG_CAPTION, reinterpret_cast<uintptr_t>(&c), nullptr);
    }
    // The live text models showing text, in creation order.
    static std::vector<uint32_t> TextModels(const std::u16string& text)
    {
        std::vector<uint32_t> out;
        for (uint32_t id : GrFakeTextModels())
            if (GrFakeModelRec(id).alive && GrFakeModelRec(id).text == text) out.push_back(id);
        return out;
    }
    static std::array<float, 3> Column(const GrMatrix& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }
    // Expects column c of the caption's matrix to be the card's vector v
    // (a column of its frame) times k.
    static void ExpectColumn(const GrMatrix& caption, int c, const std::array<float, 3>& v, float k)
    {
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(caption.m[r][c], v[size_t(r)] * k, 1e-6) << "column " << c << " row " << r;
    }
    HFrame cards = 0;
    std::vector<uint32_t> quads;
    UiCardSelectParams track{};
};

// Captions come back as frame message 48 and are built as text models in
// card units: laid out centred in the text cell, white on a card that can
// be chosen and grey on one that cannot, and drawn in the card's frame,
// 0.46875 cells below its centre and just in front of its picture.
TEST_F(UiCardSelectTest, CaptionsAreTextModelsInCardUnits)
{
    Make(kKind, 2, {true, false});
    Caption(0, 380);
    Caption(1, 382);
    Steps(120);
    const std::vector<uint32_t> first = TextModels(u"T380{}"), second = TextModels(u"T382{}");
    ASSERT_EQ(first.size(), 1u) << GrFakeDump();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(GrFakeModelRec(first[0]).colour, 0xFFFFFFFFu);
    EXPECT_EQ(GrFakeModelRec(second[0]).colour, 0xFFA0A0A0u);
    const std::vector<std::vector<double>> model = Model({"cell 0.6 0.6 -0.2 0 4 1 320 240"});
    ASSERT_EQ(model[0].size(), 4u);
    const auto cellHeight = float(model[0][1]), scale = float(model[0][2]);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const GrFakeModel& text = GrFakeModelRec(i == 0 ? first[0] : second[0]);
        EXPECT_GT(text.views, 0u) << "drawn with the cards";
        // Centred in the cell (the layout snaps to whole pixels).
        EXPECT_NEAR((text.clip[0] + text.clip[2]) / 2, 0.0f, 1.0f);
        EXPECT_NEAR((text.clip[1] + text.clip[3]) / 2, 0.0f, 1.0f);
        // The card's frame: its picture's transform (growth 1.0).
        EXPECT_NEAR(Growth(i), 1.0f, 1e-4);
        const GrMatrix& card = GrFakeModelRec(quads[i]).transformMatrix;
        const GrMatrix& m = text.transformMatrix;
        ExpectColumn(m, 0, Column(card, 0), scale);
        ExpectColumn(m, 1, Column(card, 1), scale);
        const std::array<float, 3> y = Column(card, 1), z = Column(card, 2), p = Column(card, 3);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[r][3], p[size_t(r)] - 0.46875f * cellHeight * scale * y[size_t(r)] - 0.01f * z[size_t(r)], 1e-5) << r;
    }
    // Enabling or disabling a card lays its caption out again in its new colour.
    FrSendMsg(cards, UI_CARD_MSG_DISABLE, 0, nullptr);
    const std::vector<uint32_t> grey = TextModels(u"T380{}");
    ASSERT_EQ(grey.size(), 1u);
    EXPECT_NE(grey[0], first[0]);
    EXPECT_FALSE(GrFakeModelRec(first[0]).alive);
    EXPECT_EQ(GrFakeModelRec(grey[0]).colour, 0xFFA0A0A0u);
    FrSendMsg(cards, UI_CARD_MSG_ENABLE, 1, nullptr);
    ASSERT_EQ(TextModels(u"T382{}").size(), 1u);
    EXPECT_EQ(GrFakeModelRec(TextModels(u"T382{}")[0]).colour, 0xFFFFFFFFu);
}

// A vertical caption is the whole line turned by -pi/2 (it reads down the
// card); in text language 7 it is built one character at a time, each
// below the previous, when the fonts are laid out again (message 58).
TEST_F(UiCardSelectTest, VerticalCaptionsTurnOrStackTheirCharacters)
{
    Make(kKind, 1);
    Caption(0, 380, 1);
    Steps(120);
    const std::vector<std::vector<double>> model = Model({"cell 0.6 0.6 -0.2 0 4 1 320 240"});
    const auto scale = float(model[0][2]);
    const std::vector<uint32_t> turned = TextModels(u"T380{}");
    ASSERT_EQ(turned.size(), 1u);
    const GrMatrix& card = GrFakeModelRec(quads[0]).transformMatrix;
    std::array<float, 3> down = Column(card, 1);
    for (float& v : down) v = -v;
    ExpectColumn(GrFakeModelRec(turned[0]).transformMatrix, 0, down, scale);
    ExpectColumn(GrFakeModelRec(turned[0]).transformMatrix, 1, Column(card, 0), scale);

    const uint32_t language = TextGetLanguage();
    TextSetLanguage(7);
    FrSendFrameMsg(FrResolve(cards), FR_MSG_TEXT_SET, 0, nullptr);
    Steps(2);
    EXPECT_FALSE(GrFakeModelRec(turned[0]).alive);
    const std::u16string text = u"T380{}";
    std::vector<uint32_t> stacked;
    for (uint32_t id : GrFakeTextModels())
        if (GrFakeModelRec(id).alive) stacked.push_back(id);
    ASSERT_EQ(stacked.size(), text.size());
    for (size_t k = 0; k < stacked.size(); ++k) {
        SCOPED_TRACE(k);
        const GrFakeModel& glyph = GrFakeModelRec(stacked[k]);
        EXPECT_EQ(glyph.text, text.substr(k, 1));
        EXPECT_NEAR((glyph.clip[0] + glyph.clip[2]) / 2, 0.0f, 1.0f);
        if (k > 0) EXPECT_LT(glyph.clip[3], GrFakeModelRec(stacked[k - 1]).clip[1] + 1e-3f) << "below the previous";
        ExpectColumn(glyph.transformMatrix, 0, Column(card, 0), scale);
    }
    // The stacked column is centred on the cell.
    EXPECT_NEAR(GrFakeModelRec(stacked.front()).clip[3] + GrFakeModelRec(stacked.back()).clip[1], 0.0f, 1.0f);

    // A character outside the basic plane stays one glyph of two units.
    const FrTextReadyMsg wide{0, u"A\U0001F600B"};
    FrSendFrameMsg(FrResolve(cards), FR_MSG_TEXT_READY, reinterpret_cast<uintptr_t>(&wide), nullptr);
    TextSetLanguage(language);
    std::vector<std::u16string> glyphs;
    for (uint32_t id : GrFakeTextModels())
        if (GrFakeModelRec(id).alive) glyphs.push_back(GrFakeModelRec(id).text);
    EXPECT_EQ(glyphs, (std::vector<std::u16string>{u"A", u"\U0001F600", u"B"}));
}

std::vector<float>& GlowClock()
{
    static std::vector<float> times;
    return times;
}

// Records the elapsed time of every update (the framework smooths it).
uint32_t GlowClockProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_FRAME_TIME && arg != 0) GlowClock().push_back(*reinterpret_cast<const float*>(arg));
    return FrCallBaseProc(record, arg, out);
}

// The glow's phase grows by half the elapsed time per update, wrapping at
// 1, and moves the texture of the glow's second layer, the one that takes a
// texture transform.
TEST_F(UiCardSelectTest, TheGlowScrollsItsTextureByItsPhase)
{
    GlowClock().clear();
    const HFrame clock = FrCreate(parent, 0, 40, GlowClockProc, 0, nullptr);
    FrRegisterMsg(clock, FR_MSG_FRAME_TIME);
    Make(kKind, 1);
    Steps(200);
    std::vector<float> phases;
    uint32_t glow = 0;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform")) {
        ASSERT_EQ(c.ids[1], 0u) << "texture transform 0";
        if (glow == 0) glow = uint32_t(c.ids[0]);
        ASSERT_EQ(c.ids[0], glow) << "only the glow";
        EXPECT_FLOAT_EQ(c.values[0], 1.0f);
        phases.push_back(c.values[3]);
    }
    ASSERT_GT(phases.size(), 150u);
    const GrFakeModel& model = GrFakeModelRec(glow);
    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_EQ(GrFakeMaterialRec(model.materials[0]).layerFlags, (std::vector<uint32_t>{0}));
    EXPECT_EQ(GrFakeMaterialRec(model.materials[1]).layerFlags, (std::vector<uint32_t>{0x800}));
    // One update before each draw: the last draws pair with the last updates.
    const std::vector<float>& times = GlowClock();
    ASSERT_GE(times.size(), phases.size());
    const size_t lag = times.size() - phases.size();
    bool wrapped = false;
    for (size_t k = 1; k < phases.size(); ++k) {
        EXPECT_GE(phases[k], 0.0f);
        EXPECT_LT(phases[k], 1.0f);
        const float step = phases[k] - phases[k - 1];
        wrapped = wrapped || step < 0;
        EXPECT_NEAR(step < 0 ? step + 1.0f : step, times[lag + k] * 0.5f, 1e-5) << k;
    }
    EXPECT_TRUE(wrapped) << "200 updates of 16 ms pass phase 1";
}

TEST_F(UiCardSelectTest, EachCardRevealsOnceWithItsSoundAndAgainAfterARestart)
{
    Make(kKind, 3);
    Steps(120);
    EXPECT_EQ(Sounds(kRevealSound), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_GT(GrFakeModelRec(quads[i]).views, 0u) << "card " << i << " drawn";
    FrSendMsg(cards, UI_CARD_MSG_REVEAL, 0, nullptr);
    Steps(120);
    EXPECT_EQ(Sounds(kRevealSound), 6u);
}

TEST_F(UiCardSelectTest, ARowOfOneCardIsRevealedAtOnce)
{
    Make(kKind, 1);
    Steps(3);
    EXPECT_EQ(Sounds(kRevealSound), 1u);
}

TEST_F(UiCardSelectTest, TheChosenCardGrowsTo12AndTheHoveredTo11)
{
    Make(kKind, 2);
    FrSendMsg(cards, UI_CARD_MSG_SELECT, 1, nullptr);
    Steps(120);
    EXPECT_NEAR(Growth(1), 1.2f, 1e-3);
    EXPECT_NEAR(Growth(0), 1.0f, 1e-3);
    float x, y;
    CardCentre(0, &x, &y);
    SelectNotes().clear();
    Mouse(FR_MSG_MOUSE_MOVE, x, y);
    Steps(120);
    EXPECT_NEAR(Growth(0), 1.1f, 1e-3);
    EXPECT_NEAR(Growth(1), 1.2f, 1e-3);
    const std::vector<SelectNote> hovers = Notes(5, UI_CARD_NOTE_HOVER);
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_EQ(SelectRecord<UiCardNote>(hovers[0]).value, 1u);
    EXPECT_EQ(SelectRecord<UiCardNote>(hovers[0]).index, 0);
}

TEST_F(UiCardSelectTest, AClickChoosesASelectableCardAndReportsADisabledOne)
{
    Make(kKind, 2, {true, false});
    Steps(120);
    float x, y;
    CardCentre(1, &x, &y);
    Mouse(FR_MSG_MOUSE_DOWN, x, y);
    EXPECT_EQ(Chosen(), -1);
    ASSERT_EQ(Notes(5, UI_CARD_NOTE_DISABLED).size(), 1u);
    EXPECT_EQ(Notes(5, UI_CARD_NOTE_DISABLED)[0].arg, 1u);
    EXPECT_TRUE(Notes(5, UI_CARD_NOTE_CHOSEN).empty());
    CardCentre(0, &x, &y);
    Mouse(FR_MSG_MOUSE_DOWN, x, y, 1);
    EXPECT_EQ(Chosen(), 0);
    const std::vector<SelectNote> chosen = Notes(5, UI_CARD_NOTE_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(SelectRecord<UiCardNote>(chosen[0]).value, 1u) << "a double click's flag";
    EXPECT_EQ(SelectRecord<UiCardNote>(chosen[0]).index, 0);
    EXPECT_EQ(Sounds(kChooseSound), 1u);
}

TEST_F(UiCardSelectTest, KeysWrapAndSkipCardsThatCannotBeChosen)
{
    Make(kSelector, 4, {true, false, true, true});
    Steps(2);
    struct Press {
        uint32_t key;
        int32_t chosen;
    };
    // None chosen: "next" starts from the last card, "previous" from the first.
    Key(30);
    EXPECT_EQ(Chosen(), 0);
    for (const Press p : {Press{31, 2}, Press{30, 3}, Press{30, 0}, Press{28, 3}, Press{29, 2}, Press{28, 0}}) {
        Key(p.key);
        EXPECT_EQ(Chosen(), p.chosen) << "key " << p.key;
    }
    FrSendMsg(cards, UI_CARD_MSG_SELECT, uintptr_t(intptr_t(-1)), nullptr);
    Key(28);
    EXPECT_EQ(Chosen(), 3);
    for (uint32_t i = 0; i < 4; ++i) FrSendMsg(cards, UI_CARD_MSG_DISABLE, i, nullptr);
    const size_t before = Notes(5, UI_CARD_NOTE_CHOSEN).size();
    Key(30);
    EXPECT_EQ(Chosen(), 3) << "a pass without a selectable card changes nothing";
    EXPECT_EQ(Notes(5, UI_CARD_NOTE_CHOSEN).size(), before);
}

TEST_F(UiCardSelectTest, DisablingTheChosenCardMovesTheChoiceOnOrKeepsIt)
{
    Make(kKind, 3);
    FrSendMsg(cards, UI_CARD_MSG_SELECT, 2, nullptr);
    FrSendMsg(cards, UI_CARD_MSG_DISABLE, 2, nullptr);
    EXPECT_EQ(Chosen(), 0) << "the next selectable card, wrapping";
    FrSendMsg(cards, UI_CARD_MSG_DISABLE, 1, nullptr);
    FrSendMsg(cards, UI_CARD_MSG_DISABLE, 0, nullptr);
    EXPECT_EQ(Chosen(), 0) << "none selectable: the choice stays";
    FrSendMsg(cards, UI_CARD_MSG_ENABLE, 1, nullptr);
    FrSendMsg(cards, UI_CARD_MSG_DISABLE, 0, nullptr);
    EXPECT_EQ(Chosen(), 1);
}

TEST_F(UiCardSelectTest, InViewFollowsTheTrackPlaces)
{
    // Ten cards on a track of eight: the row is centred, so the two outer
    // cards lie off the visible part until the row scrolls.
    Make(kSelector, 10);
    uint32_t inView[10] = {};
    for (uint32_t i = 0; i < 10; ++i) {
        FrSendMsg(cards, UI_CARD_MSG_IN_VIEW, i, &inView[i]);
        const float t = UiCardPlace(8, 10, i, 0);
        EXPECT_EQ(inView[i], t >= 0 && t <= 1 ? 1u : 0u) << i;
    }
    EXPECT_EQ(inView[0], 0u);
    EXPECT_EQ(inView[5], 1u);
}

TEST_F(UiCardSelectTest, TheOrnamentIsOneFourPartMeshSharedByEveryCard)
{
    const size_t images = GrFakeCallsOf("GrTextureCreateFromImage").size();
    Make(kKind, 2);
    const size_t afterFirst = GrFakeCallsOf("GrTextureCreateFromImage").size();
    Make(kSelector, 1);
    EXPECT_EQ(afterFirst, images + 1) << "the ornament's light spot";
    EXPECT_EQ(GrFakeCallsOf("GrTextureCreateFromImage").size(), afterFirst) << "made once for every control";
    const std::vector<SelectFakeState::OrnamentVertex>& mesh = SelectFakes().ornament;
    ASSERT_FALSE(mesh.empty());
    EXPECT_EQ(SelectFakes().ornamentPalettes, 4u);
    uint32_t perPart[4] = {};
    for (const auto& v : mesh) {
        ASSERT_LT(v.part, 4u);
        ++perPart[v.part];
    }
    for (uint32_t n : perPart) EXPECT_GT(n, 0u);
}

using UiCardSelectDeathTest = UiCardSelectTest;

TEST_F(UiCardSelectDeathTest, AVisibleCountBelowThreeIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const UiCardSelectParams two = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 2};
    EXPECT_DEATH(FrCreate(parent, 128, 5, UiCardSelect, reinterpret_cast<uintptr_t>(&two), nullptr), "visible count");
}

} // namespace
