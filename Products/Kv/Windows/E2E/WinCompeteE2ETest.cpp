// The tournament list and the party list end to end on the windows'
// fixture (WinE2E): game_server.py sends a tournament list (357, three
// 359, 358) and the games of the first tournament's round 0 (five 366, then
// 367). A test parent stands where the tournament window will host the
// panels: the list with its detail panel above, the party list of that
// round below, paired (grouping 0). Checked on a capture with numpy: the
// first tournament's row drawn in the highlight text colour and no other
// row; the pairs' backgrounds as white at alpha 64 and 32 over the bare
// list (the party left alone); the bracket's art colour at its outer edge.
// The first row's date is Python's local time of the tournament's start,
// and a double click injected through the Host raises 6 to the parent.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Host/HostInput.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Compete/AtnList.h"
#include "Products/Kv/Windows/Compete/AtnPartyList.h"
#include "Products/Kv/Windows/E2E/WinE2E.h"

namespace {

std::vector<std::vector<uint32_t>> g_notes;

constexpr int32_t kList = 1, kParties = 2;
// Tournaments 21-23 start in an hour, two and half an hour: 23 comes first.
constexpr uint32_t kFirst = 23;

// The panels are made in the context's own step, where its texts decode:
// the list (with its detail) above, the party list of the first
// tournament's round 0, paired, below.
void MakePanels(HFrame p)
{
    const HFrame list = FrCreate(p, 0, kList, AtnTournamentListProc, 0, nullptr);
    const float listPos[2] = {20, 240}, listSize[2] = {560, 350};
    FrSetPos(list, listPos, listSize);
    const HFrame parties = FrCreate(p, 0, kParties, AtnPartyListProc, 0, nullptr);
    const float partyPos[2] = {20, 4}, partySize[2] = {560, 230};
    FrSetPos(parties, partyPos, partySize);
    FrSendMsg(list, ATN_LIST_MSG_REBUILD, 0, nullptr);
    const AtnPartyTarget target = {kFirst, 0};
    FrSendMsg(parties, ATN_PARTY_MSG_TARGET, reinterpret_cast<uintptr_t>(&target), nullptr);
    FrSendMsg(parties, ATN_PARTY_MSG_GROUPING, 0, nullptr);
    FrSendMsg(parties, ATN_PARTY_MSG_REBUILD, 0, nullptr);
}

uint32_t WinCompeteParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrRegisterMsg(record->frame, FR_MSG_STEP);
    if (record->message == FR_MSG_STEP && FrGetChildById(record->frame, kList) == 0) MakePanels(record->frame);
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* const note = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (note->code >= FR_NOTIFY_CONTROL) g_notes.push_back({uint32_t(note->childId), note->code, uint32_t(note->arg)});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::vector<uint16_t> Words(const Array& chars)
{
    std::vector<uint16_t> out;
    const auto* const c = static_cast<const char16_t*>(chars.data);
    for (uint32_t i = 0; i < chars.count && c[i] != 0; ++i) out.push_back(uint16_t(c[i]));
    return out;
}

class WinCompeteE2E : public WinE2E {
protected:
    HFrame parent = 0;

    HFrame List() const { return Child(parent, kList); }
    HFrame Parties() const { return Child(parent, kParties); }
    HFrame Row(uint32_t key) const
    {
        return InContext([&] { return FrGetChildById(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), int32_t(key)); });
    }
    HFrame RowText(uint32_t key) const
    {
        const HFrame row = Row(key);
        return InContext([&] { return FrGetChildById(row, ATN_ROW_TEXT); });
    }
    std::vector<HFrame> PartyRows() const
    {
        return InContext([&] {
            std::vector<HFrame> rows;
            const HFrame category = FrGetChildById(CtlViewGetContent(FrGetChildById(Parties(), ATN_PARTY_VIEW)), 1);
            const HFrame list = FrGetChildById(category, ATN_CATEGORY_ROWS);
            for (HFrame r = FrGetRelated(list, FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(list, FR_REL_NEXT_CREATED, r))
                rows.push_back(r);
            return rows;
        });
    }
};

TEST_F(WinCompeteE2E, ListsDetailAndPairsFromTheServer)
{
    StartInGame(PackArchive("win-compete", "", "", ""));
    if (HasFatalFailure()) return;
    g_notes.clear();
    // id, type, name, description, F5 (started ago), F6, F7, F8 (start
    // offset), kind, state, round limit, format, current round, F14-F18,
    // F19-F22, reminder kind. State 2 at round 0: status 1.
    servers->Send(357);
    for (const auto& [id, offset] : {std::pair{21, 3600}, std::pair{22, 7200}, std::pair{23, 1800}})
        servers->Send(359, std::to_string(id) + ", 0, 5000, 99835, 0, 0, 0, " + std::to_string(offset) +
                               ", 1, 2, 3, 2, 0, 4, 1, 8, 5, 6, 0, 0, 0, 0, 1");
    servers->Send(358);
    // G1, name, tag, opponent (65535 none), G5-G8, G9, G10, G11-G14,
    // G15, G16, number, active, rank, result: two pairs and one alone.
    const std::pair<const char*, int> games[] = {{"P0", 1}, {"P1", 0}, {"P2", 3}, {"P3", 2}, {"P4", 65535}};
    for (size_t i = 0; i < std::size(games); ++i)
        servers->Send(366, std::to_string(i + 1) + ", \"" + games[i].first + "\", \"\", " + std::to_string(games[i].second) +
                               ", 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 1, 0, 1");
    servers->Send(367, std::to_string(kFirst) + ", 0, 1");
    ASSERT_TRUE(servers->Barrier()) << servers->Transcript();

    parent = InContext([&] { return FrCreate(Root(), FR_STYLE_FILL, 9, WinCompeteParentProc, 0, nullptr); });
    ASSERT_TRUE(FramesUntil([&] { return InContext([&] { return Child(parent, kParties) != 0; }); }, 2));
    Frames(4);
    ASSERT_EQ(InContext([&] {
                  int32_t id = 0;
                  return CtlFrameListGetSelection(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), &id) != 0 ? id : 0;
              }),
              int32_t(kFirst));

    EXPECT_NE(InContext([&] { return FrIsShown(FrGetChildById(List(), ATN_LIST_DETAIL)); }), 0u);

    // The first row's date: Python's local time of the start the store holds.
    const uint32_t start = InContext([] { return AtnTournamentStart(*MsCliGetTournament(kFirst)); });
    std::istringstream local(RunPython("import sys, time, calendar\n"
                                       "s = int(sys.stdin.read())\n"
                                       "t = time.localtime(calendar.timegm((2001, 1, 1, 0, 0, 0)) + s)\n"
                                       "print(t.tm_year, t.tm_mon, t.tm_mday)\n",
                                       std::to_string(start)));
    OsTimeParts split = {};
    local >> split.year >> split.month >> split.day;
    ASSERT_NE(split.year, 0u);
    const HFrame firstText = RowText(kFirst);
    InContext([&] {
        const std::vector<uint16_t> want = [&] {
            const EncodedText t = TextEncodeIdArgs(ATN_TEXT_TITLE, 10, TextEncodeId(5000), 11, ConstFormatDateSplit(0, &split), 0);
            return std::vector<uint16_t>(t, t + TextLength(t));
        }();
        TArray<char16_t> shown;
        CtlTextGetText(firstText, &shown);
        EXPECT_EQ(Words(shown), want);
        return 0;
    });

    // Sample points (window pixels): the rows' text boxes, the party rows'
    // empty name area and the bracket's strip left of the first pair row.
    const std::vector<HFrame> rows = PartyRows();
    ASSERT_EQ(rows.size(), 5u);
    auto box = [&](HFrame f) {
        const std::array<int, 4> r = PixelRect(f);
        return "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " + std::to_string(r[3]) + "]";
    };
    auto point = [&](HFrame row, float fromRight) {
        const std::array<float, 4> r = Outer(row);
        const auto [x, y] = Pixel(r[2] - fromRight, (r[1] + r[3]) / 2);
        return "[" + std::to_string(x) + ", " + std::to_string(y) + "]";
    };
    // The name column's free part: left of the score, record and result
    // columns (260 units and the gaps from the right edge).
    const float nameFree = 4 + 100 + 2 + 80 + 2 + 80 + 2 + 30;
    const std::array<float, 4> first = Outer(rows[0]);
    const auto [bx, by] = Pixel(first[0] + 4, (first[1] + first[3]) / 2);
    const std::string png = Capture("win-compete");
    std::ostringstream input;
    input << "{\"png\": \"" << png << "\", \"highlight\": " << box(firstText)
          << ", \"others\": [" << box(RowText(21)) << ", " << box(RowText(22))
          << "], \"pair64\": [" << point(rows[0], nameFree) << ", " << point(rows[1], nameFree) << "], \"pair32\": ["
          << point(rows[2], nameFree) << ", " << point(rows[3], nameFree) << "], \"alone\": " << point(rows[4], nameFree)
          << ", \"bracket\": [" << bx << ", " << by << "]}";
    const std::string model = RunPython(
        "import json, sys\n"
        "import numpy as np\n"
        "from PIL import Image\n"
        "d = json.loads(sys.stdin.read())\n"
        "img = np.asarray(Image.open(d['png']).convert('RGB')).astype(int)\n"
        "def near(box, rgb):\n"
        "    x0, y0, x1, y1 = box\n"
        "    part = img[y0:y1, x0:x1]\n"
        "    return int((np.abs(part - np.array(rgb)).max(axis=2) <= 12).sum())\n"
        "hl = (0xff, 0xea, 0xb8)\n"
        "def common(box):\n"
        "    x0, y0, x1, y1 = box\n"
        "    c, n = np.unique(img[y0:y1, x0:x1].reshape(-1, 3), axis=0, return_counts=True)\n"
        "    return [tuple(int(v) for v in c[i]) for i in np.argsort(-n)[:6]]\n"
        "print('highlight', 'ok' if near(d['highlight'], hl) > 0 else 'none %s' % common(d['highlight']))\n"
        "print('others', 'ok' if all(near(b, hl) == 0 for b in d['others']) else 'highlighted')\n"
        "bare = img[d['alone'][1], d['alone'][0]]\n"
        "for name, alpha in (('pair64', 64), ('pair32', 32)):\n"
        "    want = bare + (255 - bare) * alpha / 255.0\n"
        "    for x, y in d[name]:\n"
        "        got = img[y, x]\n"
        "        print(name, 'ok' if np.abs(got - want).max() <= 4 else 'got %s want %s' % (list(got), list(want)))\n"
        "bx, by = d['bracket']\n"
        "got = img[by, bx]\n"
        "print('bracket', 'ok' if np.abs(got - np.array((0x50, 0xa0, 0xe0))).max() <= 4 else 'got %s' % list(got))\n",
        input.str());
    EXPECT_EQ(model, "highlight ok\nothers ok\npair64 ok\npair64 ok\npair32 ok\npair32 ok\nbracket ok\n") << input.str();

    // A double click on the second tournament's row opens it.
    const std::array<int, 4> r = PixelRect(Row(21));
    const int x = (r[0] + r[2]) / 2, y = (r[1] + r[3]) / 2;
    ASSERT_TRUE(HostInjectMouseMove(wnd, x, y));
    Frames(1);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
    Frames(1);
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, true, x, y, true));
    ASSERT_TRUE(HostInjectMouseButton(wnd, HOST_BUTTON_LEFT, false, x, y, false));
    EXPECT_TRUE(FramesUntil([&] {
        return InContext([&] {
            for (const auto& n : g_notes)
                if (n[0] == uint32_t(kList) && n[1] == ATN_LIST_OPEN) return true;
            return false;
        });
    }, 4));
    EXPECT_EQ(InContext([&] {
                  int32_t id = 0;
                  return CtlFrameListGetSelection(CtlViewGetContent(FrGetChildById(List(), ATN_LIST_VIEW)), &id) != 0 ? id : 0;
              }),
              21);
}

} // namespace
