// QuestDetails: the quest details panel, the mission panel and their task rows.
#include "Products/Kv/Windows/Quest/QuestDetails.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Token.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInsets.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Quest/QuestLog.h"

namespace {

// Turns the character client's quest and objective data into child frames. For a quest, Fill sets
// the location and description at once and requests the decoded objectives, which come back
// through OnTextReady, are split by QuestParseObjectives and become rows. When the client holds no
// details yet, the panel asks for them and fills itself on UI_MSG_QUEST_DETAILS. The mission panel
// seeds its rows from the objective log at attach and then follows messages that name an objective
// id. A row takes its first state from a descriptor, and the mission panel changes it later by
// messages.
constexpr uint32_t kEnd = 0xFFFFFFFF;
constexpr uint32_t kPartStyle = 768;
constexpr uint32_t kLocationColour = 0xFFFFEAB8;
constexpr uint32_t kObjectivesKey = 0;
constexpr uint32_t kBroadcastTexts = 58;
constexpr uint32_t kFlagBullet = 0x1, kFlagDone = 0x2;

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Gives back the same pointer, not a copy, so the result lives no longer than the source text.
// Null, empty and invalid text all give null, and each caller picks its own fallback for that.
EncodedText ServerText(const char16_t* text)
{
    const auto* const words = reinterpret_cast<EncodedText>(text);
    return words != nullptr && *words != 0 && TextIsValidEncoded(words) ? words : nullptr;
}

// The token table of the objectives' keywords, built on first use.
const TokenTable& Keywords()
{
    static const TokenTable table = [] {
        // The second value of an entry is what a match reports; QuestParseObjectives takes 1 as
        // done.
        static const TokenTableEntry entries[] = {{u"{s}", 0}, {u"{sc}", 1}};
        TokenTable t;
        TokenTableInit(&t, 2, entries);
        return t;
    }();
    return table;
}

// Task rows -----------------------------------------------------------------------------------

class CQuestTask : public CtlInstanceOps {
public:
    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points to a slot that holds the descriptor's address, hence the two steps.
        // Without a descriptor the row still gets its children but no state or text.
        const auto* const desc = param != nullptr ? reinterpret_cast<const QuestTaskDesc*>(*param) : nullptr;
        FrCreate(frame, kPartStyle, QUEST_TASK_TEXT, CtlTextMlProc, 0, nullptr);
        if (FrTestStyle(frame, QUEST_TASK_NO_BULLET) == 0) FrCreate(frame, 0, QUEST_TASK_BULLET, UiCtlBulletProc, 0, nullptr);
        if (desc == nullptr) return;
        // Done and Text send to the children, so they must follow the creation above.
        Done(desc->done);
        Text(desc->text);
    }

    void Done(uint32_t done) const
    {
        // Only 1 draws the text as done; another value gives the open colour and no effects. The
        // bullet gets the value unchanged, and a row without a bullet skips that step.
        const uint32_t colour = done == 1 ? QUEST_TASK_COLOUR_DONE : QUEST_TASK_COLOUR;
        FrSendMsg(Child(QUEST_TASK_TEXT), CTL_TEXTML_MSG_TEXT_COLOUR, Ptr(&colour), nullptr);
        FrSendMsg(Child(QUEST_TASK_TEXT), CTL_TEXTML_MSG_EFFECTS, done == 1 ? QUEST_TASK_FLAGS_DONE : 0, nullptr);
        if (const HFrame bullet = Child(QUEST_TASK_BULLET)) FrSendMsg(bullet, UI_CTL_BULLET_MSG_STATE, done, nullptr);
    }

    void Text(EncodedText text) const
    {
        // Callers have to keep empty text out. The mission panel does so with ServerText, and the
        // quest panel wraps parsed tasks, which hold at least one character.
        ED_ASSERT_MSG(text != nullptr && *text != 0, "QuestTask: an empty task text");
        CtlTextMlSetText(Child(QUEST_TASK_TEXT), text);
    }

    void OnQueryInsets(float* insets) override
    {
        CtlSetInsets(insets, 0, 1, 0, 1);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // The bullet goes first because MARGINS_TAKE_WIDTH takes its width off r; the text is then
        // placed in what remains. OnMeasure keeps the same order.
        if (const HFrame bullet = Child(QUEST_TASK_BULLET)) MarginsPlace(bullet, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, nullptr);
        MarginsPlace(Child(QUEST_TASK_TEXT), MARGINS_CENTRE | MARGINS_LEFT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        float r[4];
        const FrMeasureMsg* const m = MarginsMeasureRect(arg, r);
        if (m == nullptr) return;
        if (const HFrame bullet = Child(QUEST_TASK_BULLET)) MarginsMeasure(bullet, MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, m->size, nullptr);
        MarginsMeasure(Child(QUEST_TASK_TEXT), MARGINS_CENTRE | MARGINS_LEFT | MARGINS_TAKE_WIDTH, r, m->size, nullptr);
    }
};

// The quest details panel ---------------------------------------------------------------------

class CQuestChallenge : public CtlInstanceOps {
public:
    uint32_t quest = 0;

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }

    void OnAttach(const uintptr_t* param) override
    {
        const auto* const item = param != nullptr ? reinterpret_cast<const QuestLogItem*>(*param) : nullptr;
        ED_ASSERT_MSG(item != nullptr && item->kind == QUEST_ITEM_QUEST, "QuestChallenge: created for an item that is no quest");
        // Only the id is kept. Fill and OnTextSetChanged read the details from the client again
        // each time, so no pointer into its data is held here.
        quest = item->id;
        FrRegisterMsg(frame, kBroadcastTexts);
        FrRegisterMsg(frame, UI_MSG_QUEST_DETAILS);
        FrCreate(frame, kPartStyle, QUEST_DETAILS_TASKS, CtlFrameListProc, 0, nullptr);
        const HFrame location = FrCreate(frame, kPartStyle, QUEST_DETAILS_LOCATION, CtlTextProc, 0, nullptr);
        FrSendMsg(location, CTL_TEXT_MSG_COLOUR, Ptr(&kLocationColour), nullptr);
        FrCreate(frame, kPartStyle, QUEST_DETAILS_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        // The panel registered for UI_MSG_QUEST_DETAILS above, before this request, so the answer
        // finds it listening and leads to Details.
        if (!Fill()) CharCliRequestQuestDetails(quest);
    }

    bool Fill() const
    {
        CharCliQuestDetails details{};
        // False means the client has no details; the children are then left as they were.
        if (CharCliGetQuestDetails(quest, &details) == 0) return false;
        // The location line: the map's mission name and the location text.
        EncodedText map = nullptr;
        // The map id is the server's: one beyond the mission table names no map.
        if (details.value < CONST_MISSION_COUNT && details.value != QUEST_NO_MAP) map = TextEncodeId(ConstGetMission(details.value)->name);
        else if (details.value != QUEST_NO_MAP) LogMsg(LOG_LEVEL_WARNING, "QuestChallenge: quest %u names map %u beyond the table", quest, details.value);
        const EncodedText place = ServerText(details.third);
        EncodedText line = nullptr;
        // With both parts the text is 1127, with the location as argument 10 and the map as 11.
        // With one part it is 1126 with that part as argument 10. With neither, line stays null
        // and the location is hidden below.
        if (map != nullptr && place != nullptr) line = TextEncodeIdArgs(QUEST_TEXT_PLACE_ON_MAP, 10, place, 11, map, 0);
        else if (map != nullptr) line = TextEncodeIdArgs(QUEST_TEXT_PLACE, 10, map, 0);
        else if (place != nullptr) line = TextEncodeIdArgs(QUEST_TEXT_PLACE, 10, place, 0);
        const HFrame location = Child(QUEST_DETAILS_LOCATION);
        // Hiding the frame also takes its height and gap out of OnClientSize and OnMeasure, which
        // both test FrIsShown.
        FrShow(location, line != nullptr ? 1 : 0);
        if (line != nullptr) CtlTextSetText(location, line);
        // The tasks arrive decoded as message 48.
        if (const EncodedText objectives = ServerText(details.text2)) FrRequestText(frame, objectives, kObjectivesKey);
        else FrSendMsg(Child(QUEST_DETAILS_TASKS), CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        // The description, or text 1.
        if (const EncodedText description = ServerText(details.text1)) {
            CtlTextMlSetText(Child(QUEST_DETAILS_DESCRIPTION), description);
        } else {
            CtlTextMlSetText(Child(QUEST_DETAILS_DESCRIPTION), TextEncodeId(QUEST_TEXT_NO_DESCRIPTION));
            LogMsg(LOG_LEVEL_ERROR, "No description text found for challenge %u", quest);
        }
        // The location and description may have changed height by now. The tasks come later, and
        // OnTextReady asks for another layout then.
        Relayout();
        return true;
    }

    // The invalidation comes first so that the requested layout measures the frame anew, with the
    // rows and texts it has now.
    void Relayout() const
    {
        FrInvalidateSize(frame);
        FrRequestLayout(frame);
    }

    void OnTextReady(uintptr_t arg) override
    {
        const auto* const ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        // A null text or another request's key leaves the present rows standing.
        if (ready == nullptr || ready->key != kObjectivesKey || ready->text == nullptr) return;
        const HFrame tasks = Child(QUEST_DETAILS_TASKS);
        // The same request can be answered more than once, after a second Fill or a changed text
        // set, and without the clear the tasks would be listed twice.
        FrSendMsg(tasks, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        for (const QuestTask& task : QuestParseObjectives(ready->text)) {
            // A row takes encoded text, but the parsed task is plain characters, so
            // QUEST_TEXT_LITERAL carries them as argument 7.
            const QuestTaskDesc desc = {TextEncodeIdArgs(QUEST_TEXT_LITERAL, 7, task.text.c_str(), 0), task.done};
            // The rows share child id 0 and are not addressed singly; a change replaces the whole
            // list.
            CtlFrameListAddFrame(tasks, 0, 0, QuestTaskProc, Ptr(&desc));
        }
        Relayout();
    }

    // The rows hold literals that were already decoded, so a new text set cannot reach them. The
    // encoded objectives are requested again, and OnTextReady rebuilds the rows from the answer.
    void OnTextSetChanged(uintptr_t) override
    {
        CharCliQuestDetails details{};
        if (CharCliGetQuestDetails(quest, &details) == 0) return;
        if (const EncodedText objectives = ServerText(details.text2)) FrRequestText(frame, objectives, kObjectivesKey);
    }

    void Details(uint32_t named)
    {
        // The message names one quest, and a panel that shows another has nothing to update.
        if (named != quest) return;
        // The character client raises this once it holds the details; a fill
        // that still finds none is the client's fault, logged and left empty.
        if (!Fill()) LogMsg(LOG_LEVEL_ERROR, "QuestChallenge: the details of quest %u arrived but are not there", quest);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        // y runs upwards and marks the top of the free space, with one font height as the gap.
        // With a top of 300, tasks 60 high and a font height of 12, the tasks sit at 240 and y
        // becomes 228. A location 14 high then sits at 214 and y becomes 202, the top edge of the
        // description.
        const float w = r[2], f = FrGetFontHeight(frame);
        float y = r[3];
        // Places a child with its top edge at y, over the full width, and returns its height. It
        // does not move y itself; the code below does, because the gap depends on the child.
        auto place = [&](HFrame child) {
            float size[2] = {0, 0};
            const float available[2] = {w, 0};
            FrMeasure(child, available, size);
            const float pos[2] = {0, y - size[1]};
            const float extent[2] = {w, size[1]};
            FrSetPos(child, pos, extent);
            return size[1];
        };
        const float tasks = place(Child(QUEST_DETAILS_TASKS));
        y = y - tasks - f;
        const HFrame location = Child(QUEST_DETAILS_LOCATION);
        if (FrIsShown(location) != 0) {
            const float h = place(location);
            y -= h;
            if (h > 0) y -= f;
        }
        place(Child(QUEST_DETAILS_DESCRIPTION));
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        const float f = FrGetFontHeight(frame);
        auto height = [&](HFrame child) {
            float size[2] = {0, 0};
            const float available[2] = {m->width, 0};
            FrMeasure(child, available, size);
            return size[1];
        };
        // The tasks and the description count even when the list is empty, and a shown location
        // adds its own height and gap. With the heights 60, 14 and 40 and a font height of 12 the
        // sum is 60 + 26 + 52 = 138.
        float h = height(Child(QUEST_DETAILS_TASKS));
        const HFrame location = Child(QUEST_DETAILS_LOCATION);
        if (FrIsShown(location) != 0) h += f + height(location);
        h += f + height(Child(QUEST_DETAILS_DESCRIPTION));
        m->size[0] = m->width;
        m->size[1] = h;
    }
};

// The mission panel ---------------------------------------------------------------------------

bool KnownObjective(uint32_t id)
{
    // The cursor must start at 0 to walk the log from its beginning; kEnd closes the walk. The
    // search is linear.
    uint32_t cursor = 0;
    for (uint32_t n = CharCliNextQuestLogEntry(&cursor); n != kEnd; n = CharCliNextQuestLogEntry(&cursor))
        if (n == id) return true;
    return false;
}

class CQuestMission : public CtlInstanceOps {
public:
    // The rows are children of the view's content, not of the view, so ids have to be looked up
    // here.
    HFrame Rows() const { return CtlViewGetContent(FrGetChildById(frame, QUEST_MISSION_VIEW)); }

    void OnAttach(const uintptr_t*) override
    {
        const CtlViewFrameDesc list = {0, CtlFrameListProc, 0};
        FrCreate(frame, kPartStyle, QUEST_MISSION_VIEW, UiCtlViewProc, Ptr(&list), nullptr);
        uint32_t cursor = 0;
        for (uint32_t id = CharCliNextQuestLogEntry(&cursor); id != kEnd; id = CharCliNextQuestLogEntry(&cursor)) {
            // Both values are preset, so an entry the client does not fill in reaches Add as null
            // text and is logged instead of shown.
            const char16_t* text = nullptr;
            uint32_t flags = 0;
            CharCliGetQuestLogEntry(id, &text, &flags);
            Add(id, text, flags);
        }
        FrRegisterMsg(frame, UI_MSG_OBJECTIVE_LOG_ADDED);
        FrRegisterMsg(frame, UI_MSG_OBJECTIVE_LOG_DONE);
        FrRegisterMsg(frame, UI_MSG_OBJECTIVE_LOG_TEXT);
    }

    void Add(uint32_t id, const char16_t* text, uint32_t flags) const
    {
        const EncodedText words = ServerText(text);
        if (words == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "QuestMission: objective %u has no valid text", id);
            return;
        }
        // An objective has at most one row. A second add with the same id keeps the row and its
        // text as they are.
        if (FrGetChildById(Rows(), int32_t(id)) != 0) return;
        // Flags 3 give a row with a bullet, already done. Flags 2 give a done row with style 1024
        // and so without a bullet.
        const QuestTaskDesc desc = {words, (flags & kFlagDone) != 0 ? 1u : 0u};
        CtlFrameListAddFrame(Rows(), (flags & kFlagBullet) != 0 ? 0 : QUEST_TASK_NO_BULLET, int32_t(id), QuestTaskProc, Ptr(&desc));
    }

    void OnUi(uint32_t message, uintptr_t arg) const
    {
        if (message == UI_MSG_OBJECTIVE_LOG_ADDED) {
            // The message's value field holds the same flag bits as a log entry.
            if (const StateMsgObjective* const o = FrUiArg<UI_MSG_OBJECTIVE_LOG_ADDED>(arg)) Add(o->id, o->text, o->value);
            return;
        }
        // Both messages have the same payload, whose first word is the objective id.
        const auto* const words = FrUiArgOf<UI_MSG_OBJECTIVE_LOG_DONE, UI_MSG_OBJECTIVE_LOG_TEXT>(message, arg);
        if (words == nullptr) return;
        const uint32_t id = words->w[0];
        const HFrame row = FrGetChildById(Rows(), int32_t(id));
        // An objective without a row, such as one whose text Add turned down, is left alone.
        if (row == 0) return;
        if (message == UI_MSG_OBJECTIVE_LOG_DONE) {
            FrSendMsg(row, QUEST_TASK_MSG_DONE, 1, nullptr);
            return;
        }
        // The message brings only the id, and the new text has to be read from the client, so the
        // id must be in its log first.
        if (!KnownObjective(id)) {
            LogMsg(LOG_LEVEL_WARNING, "QuestMission: objective %u changed but the character client does not know it", id);
            return;
        }
        const char16_t* text = nullptr;
        uint32_t flags = 0;
        CharCliGetQuestLogEntry(id, &text, &flags);
        // A text that is not valid leaves the old one in the row.
        if (const EncodedText changed = ServerText(text)) FrSendMsg(row, QUEST_TASK_MSG_TEXT, Ptr(changed), nullptr);
        else LogMsg(LOG_LEVEL_WARNING, "QuestMission: objective %u changed to no valid text", id);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (MarginsClientRect(arg, r))
            MarginsPlace(FrGetChildById(frame, QUEST_MISSION_VIEW), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, nullptr);
    }

    void OnMeasure(uintptr_t arg) override
    {
        const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (m == nullptr || m->size == nullptr) return;
        float r[4] = {0, 0, 0, 0};
        m->size[0] = m->size[1] = 0;
        MarginsMeasure(FrGetChildById(frame, QUEST_MISSION_VIEW), MARGINS_TOP | MARGINS_LEFT | MARGINS_TAKE_HEIGHT, r, m->size, nullptr);
    }
};

} // namespace

// Example: "{s}Find the key{sc}Return" gives "Find the key" with 0 and "Return" with 1. Text ahead
// of the first keyword becomes a task that is not done, and null or empty input gives no tasks.
std::vector<QuestTask> QuestParseObjectives(const char16_t* text)
{
    std::vector<QuestTask> tasks;
    if (text == nullptr) return tasks;
    const char16_t* cursor = text;
    while (*cursor != 0) {
        int32_t value = -1;
        // A match moves the cursor past the keyword and stores its value. Without a match the
        // cursor stays and the task counts as open.
        const bool done = TokenTableMatchLongest(&Keywords(), &cursor, &value) != 0 && value == 1;
        // This test also guards the next line, which would otherwise start reading behind the
        // terminator.
        if (*cursor == 0) break;
        // Starting one character on makes every round consume something. In "{x}go" no keyword
        // matches, so the brace is taken as text and the task is "{x}go"; starting at the cursor
        // would loop there forever.
        const char16_t* end = cursor + 1;
        while (*end != 0 && *end != u'{') ++end;
        tasks.push_back({std::u16string(cursor, end), done ? 1u : 0u});
        cursor = end;
    }
    return tasks;
}

uint32_t QuestChallengeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The panel is touched only once it is attached. Earlier messages go to Proc.
    if (CtlAttached(record)) {
        auto* const panel = UiCtlInstance<CQuestChallenge>::Get(record);
        if (record->message == QUEST_PANEL_MSG_ITEM) {
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = {QUEST_ITEM_QUEST, panel->quest};
            return 0;
        }
        if (record->message == UI_MSG_QUEST_DETAILS) {
            if (const StateMsgQuest* const q = FrUiArg<UI_MSG_QUEST_DETAILS>(arg)) panel->Details(q->quest);
            return 0;
        }
    }
    return UiCtlInstance<CQuestChallenge>::Proc(record, arg, out);
}

uint32_t QuestMissionProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (CtlAttached(record)) {
        switch (record->message) {
        case QUEST_PANEL_MSG_ITEM:
            // There is one mission item, so the answer is a constant and needs no instance.
            if (out != nullptr) *static_cast<QuestLogItem*>(out) = QUEST_ITEM_THE_MISSION;
            return 0;
        case UI_MSG_OBJECTIVE_LOG_ADDED:
        case UI_MSG_OBJECTIVE_LOG_DONE:
        case UI_MSG_OBJECTIVE_LOG_TEXT: UiCtlInstance<CQuestMission>::Get(record)->OnUi(record->message, arg); return 0;
        default: break;
        }
    }
    return UiCtlInstance<CQuestMission>::Proc(record, arg, out);
}

uint32_t QuestTaskProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The argument of the text message is the encoded text's address, that of the done message the
    // state itself. What is not taken here goes to Proc.
    if (CtlAttached(record) && (record->message == QUEST_TASK_MSG_DONE || record->message == QUEST_TASK_MSG_TEXT)) {
        const auto* const task = UiCtlInstance<CQuestTask>::Get(record);
        if (record->message == QUEST_TASK_MSG_DONE) task->Done(uint32_t(arg));
        else task->Text(reinterpret_cast<EncodedText>(arg));
        return 0;
    }
    return UiCtlInstance<CQuestTask>::Proc(record, arg, out);
}
