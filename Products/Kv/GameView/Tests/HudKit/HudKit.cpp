// HudKit: the fixture, the stand-in parent, the game-state fillers and the
// text dump.
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

#include <cstring>
#include <sstream>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCli.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/CliContext.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/Tests/CliSlotRegistrar.h"
#include "TestSupport/KvTest.h"

// Builds a fresh game-state world around each test and takes it down again. SetUp clears the
// fakes, timers and recordings before the UI kit starts, then makes the parent frame that panels
// are created under. The filler functions feed hand-built records to the state modules' own
// handlers, so panels read real module state. Frames, character objects and the UI kit are
// released in that order in TearDown, because each may still use the next.
uint32_t MsCliMsg395(const void* record, void*);
// The kit's timers (HudFakesShell.cpp).
void HudRunDueTimers();
void HudResetTimers();

namespace {

// Nothing reads this object; constructing it during static initialization is its whole use.
const CliSlotRegistrar kRegistrar;

std::vector<HudNotify> g_notifies;
std::vector<std::string> g_logs;

// Non-ASCII units become '?', so level 2 with "a", U+00E9, "b" is stored as "2 a?b".
void LogToTest(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + " ";
    for (const char16_t* c = text; *c != 0; ++c)
        line += *c < 0x80 ? char(*c) : '?';
    g_logs.push_back(line);
}
// Characters made by HudAddCharacter, kept so that TearDown can destroy them; the newest is last,
// which HudSetOwnCharacter relies on.
std::vector<CChCliChar*> g_objects;

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void*)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        g_notifies.push_back(HudNotify{n->childId, n->code, n->arg});
    }
    return 0;
}

} // namespace

std::vector<std::string>& HudLogs()
{
    return g_logs;
}

bool HudLogged(const std::string& text)
{
    for (const std::string& line : g_logs)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<HudNotify>& HudParentNotifies()
{
    return g_notifies;
}

void HudKitTest::SetUp()
{
    HudFake() = HudFakes{};
    HudResetTimers();
    g_notifies.clear();
    g_logs.clear();
    // Added before the UI kit starts, so that lines logged during its set-up are captured too.
    LogAddSink(LogToTest);
    UiKitTest::SetUp();
    // The chat's saved input and recall, as the program starts them before
    // any game view (the chat window reads them when it is made).
    CtChatEditInit();
    parent = FrCreate(root, FR_STYLE_FILL, 6, ParentProc, 0, nullptr);
    Step();
}

void HudKitTest::TearDown()
{
    if (FrIsValid(parent))
        FrDestroy(parent);
    Step();
    if (ChCliContext* context = ChCliGetContext()) {
        // The own character is one of the objects destroyed below, so the context must let go of
        // it first.
        context->ownChar = nullptr;
        for (CChCliChar* object : g_objects)
            ChCliCharDestroy(context, object);
    }
    // Cleared even without a context, or the next test would destroy stale pointers.
    g_objects.clear();
    CtChatEditShutdown();
    UiKitTest::TearDown();
    LogRemoveSink(LogToTest);
    HudResetTimers();
    HudFake() = HudFakes{};
}

void HudKitTest::RunTimers()
{
    HudRunDueTimers();
}

// Game state ----------------------------------------------------------------------------

void HudEnterMap(uint32_t map, uint32_t player, uint32_t instanceType, uint32_t observing)
{
    // The handler record: the message code, then the fields.
    const uint32_t record[7] = {395, player, map, instanceType, 0, 0, observing};
    // The record puts the player before the map, unlike the parameters: HudEnterMap(1, 2) sends
    // {395, 2, 1, 1, 0, 0, 0}.
    MsCliMsg395(record, nullptr);
}

void HudAddCharacter(uint32_t agent, uint32_t player)
{
    ChCliContext* context = ChCliGetContext();
    const uint32_t nameId = player != 0 ? CHCLI_NAME_PLAYER + player : 0x20000000u;
    CChCliChar* object = ChCliCharCreate(context, agent, nameId);
    g_objects.push_back(object);
    // The agent layer's fake hands out this same pointer, so the entry is valid only until
    // TearDown destroys the object.
    HudFake().agentInfo[agent] = {CHCLI_AGENT_TYPE, object};
}

void HudSetOwnCharacter(uint32_t player, uint32_t agent, uint32_t flags, uint32_t profession)
{
    uint32_t words[8] = {};
    words[4] = flags;
    ChCliMsg77(player, agent, words, u"Own");
    HudAddCharacter(agent, player);
    ChCliContext* context = ChCliGetContext();
    context->ownPlayer = player;
    // HudAddCharacter has just appended this object, so no other character may be added in
    // between.
    context->ownChar = g_objects.back();
    ChCliProfessionSet(agent, profession, 0, 0);
}

void HudSetAttribute(uint32_t agent, uint32_t attribute, uint32_t level, uint32_t shown)
{
    // Created only when the lookup finds nothing, so setting the same attribute again just updates
    // it.
    if (CharCliGetAttribute(agent, attribute) == nullptr)
        ChCliAttribCreate(agent, 0, 0);
    ChCliAttribSetOne(agent, attribute, level, shown);
}

void HudSetTitle(uint32_t title, const std::vector<uint32_t>& values)
{
    uint32_t words[8] = {};
    // Missing values stay 0 and those past the eighth are ignored.
    for (size_t i = 0; i < values.size() && i < 8; ++i)
        words[i] = values[i];
    ChCliMsg234(title, words, u"Title", u"Second");
}

void HudSetTitleTrack(uint32_t track, uint32_t flags, uint32_t points)
{
    const uint32_t ab[2] = {flags, points};
    ChCliMsg231(track, ab, u"");
}

void HudSetSkillBar(uint32_t agent, const std::vector<uint32_t>& skills)
{
    // Sized like the skills, since both arrays are passed under one count.
    const std::vector<uint32_t> copies(skills.size(), 0);
    ChCliSkillBarSet(agent, uint32_t(skills.size()), skills.data(), copies.data(), 1);
}

void HudActivateHero(uint32_t hero, uint32_t agent)
{
    // The hero's data is added before the activation that refers to the same hero id.
    HeroDataAdd(hero, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    HeroActivate(hero, agent, 600, 0);
}

// Texts ---------------------------------------------------------------------------------

std::vector<uint16_t> HudWords(EncodedText text)
{
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

std::vector<std::string> HudTextDump(const std::vector<std::vector<uint16_t>>& texts)
{
    std::ostringstream input;
    // One line of hex words per text: {0x101, 0x10c} becomes "101 10c ".
    for (const std::vector<uint16_t>& words : texts) {
        for (uint16_t w : words)
            input << std::hex << w << ' ';
        input << '\n';
    }
    // A text that fails to decode prints an "invalid" line instead of ending the script, so the
    // later texts are still dumped and results stay in step with the inputs.
    const std::string script = "import sys\nsys.path.insert(0, '" KV_SOURCE_DIR "/Products/Kv/Text/Tests')\n" R"(
import enctext
for line in sys.stdin:
    words = [int(w, 16) for w in line.split()]
    try:
        print(enctext.dump(words))
    except Exception as error:
        print('invalid: %s' % error)
)";
    std::istringstream out(KvRunPython(script, input.str()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}
