// CreditsRoll: the credits of a chapter, as a dialog or as a moving roll.
//
// The roll moves by the clock, not by the frame count: each tick adds the
// milliseconds since the previous one (an unsigned difference, so the
// clock's wrap does not matter) times 16 units per second.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/Margins.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/Windows/Quest/Credits.h"

namespace {

// Fills a list with one chapter's credit records and presents it either below a chapter drop list
// or as a column that climbs through the frame. Both forms fill through Show, which is reached by
// the chapter message or, in the dialog, by a pick in the drop list. In the rolling form
// OnClientSize works out the offset at which the column has left the frame, and OnTime advances
// towards it and then destroys the frame.
constexpr uint32_t kViewStyle = 0x8000;
constexpr uint32_t kDropStyle = 256;
constexpr uint32_t kRollListStyle = 256;
constexpr uint32_t kTickBroadcast = 55;

class CCreditsRoll : public CtlInstanceOps {
public:
    uint32_t lastTime = 0;
    float offset = 0;
    float end = 0;
    bool laidOut = false;   // end holds a layout's value

    HFrame Child(int32_t id) const { return FrGetChildById(frame, id); }
    bool Dialog() const { return FrTestStyle(frame, CREDITS_ROLL_DIALOG) != 0; }
    HFrame List() const { return Dialog() ? CtlViewGetContent(Child(CREDITS_ROLL_LIST)) : Child(CREDITS_ROLL_LIST); }

    void OnAttach(const uintptr_t*) override
    {
        if (Dialog()) {
            const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
            FrCreate(frame, kViewStyle, CREDITS_ROLL_LIST, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
            const HFrame chapters = FrCreate(frame, kDropStyle, CREDITS_ROLL_CHAPTER, UiCtlDropListProc, 0, nullptr);
            for (uint32_t c = 1; c <= CREDITS_CHAPTERS; ++c)
                CtlDropListAddItem(chapters, reinterpret_cast<const char16_t*>(TextEncodeId(ConstGetChapterValueB(c))), c);
            return;
        }
        const HFrame list = FrCreate(frame, kRollListStyle, CREDITS_ROLL_LIST, CtlFrameListProc, 0, nullptr);
        FrSetMouseFlags(list, 0, ~0u);
        FrSetMouseFlags(frame, 0, ~0u);
        // The clock starts here, so the first tick adds only the time since the attach and not the
        // clock's whole value.
        lastTime = TimeGetMs();
        FrRegisterMsg(frame, kTickBroadcast);
    }

    void Show(uint32_t chapter) const
    {
        // The chapter may come from a server's message: only 1-5 have credits.
        if (chapter < 1 || chapter > CREDITS_CHAPTERS) {
            LogMsg(LOG_LEVEL_WARNING, "CreditsRoll: chapter %u has no credits", chapter);
            return;
        }
        // The drop list was filled from chapter 1 upwards, so chapter 3 is entry 2. The rolling
        // form has no such child and skips this.
        if (const HFrame chapters = Child(CREDITS_ROLL_CHAPTER)) FrSendMsg(chapters, CTL_DROP_LIST_MSG_CHOOSE, chapter - 1, nullptr);
        const HFrame list = List();
        FrSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, 0, nullptr);
        // Each call moves the cursor on, and the moved value becomes the child id of the record
        // just returned.
        uint32_t cursor = CONST_CREDIT_START;
        for (const ConstCreditRecord* r = ConstNextCredit(chapter, &cursor); r != nullptr; r = ConstNextCredit(chapter, &cursor))
            CtlFrameListAddFrame(list, 0, int32_t(cursor), CreditsCategoryProc, reinterpret_cast<uintptr_t>(r));
    }

    void OnChildNotify(const FrNotifyRecord* note) override
    {
        if (note == nullptr || note->childId != CREDITS_ROLL_CHAPTER || note->code != FR_NOTIFY_CONTROL) return;
        // The notification carries the entry's index; the value stored with that entry is the
        // chapter number.
        Show(CtlDropListGetItemValue(note->frame, int32_t(note->arg)));
    }

    void OnTime(uintptr_t) override
    {
        if (Dialog()) return;
        const uint32_t now = TimeGetMs();
        const uint32_t elapsed = now - lastTime;
        lastTime = now;
        offset += float(elapsed) * CREDITS_ROLL_SPEED;
        // Before the first layout end is still 0, and without laidOut the first tick that moves
        // the roll would destroy it. Nothing of the instance may be touched after FrDestroy, hence
        // the return.
        if (laidOut && offset > end) {
            FrDestroy(frame);
            return;
        }
        const float shift[2] = {0, offset};
        FrSetScrollOffset(frame, shift);
    }

    void OnClientSize(uintptr_t arg) override
    {
        float r[4];
        if (!MarginsClientRect(arg, r)) return;
        if (Dialog()) {
            MarginsPlace(Child(CREDITS_ROLL_CHAPTER), MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_TAKE_HEIGHT, r, nullptr);
            MarginsPlace(Child(CREDITS_ROLL_LIST), MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT, r, nullptr);
            return;
        }
        const HFrame list = Child(CREDITS_ROLL_LIST);
        const float available[2] = {r[2], 0};
        float size[2] = {0, 0};
        FrMeasure(list, available, size);
        // The list starts with its top edge on the frame's bottom edge. A list 500 high in a frame
        // 300 high sits at -500 and gets an end of 800, the offset at which its bottom edge
        // reaches the top.
        const float pos[2] = {0, -size[1]};
        FrSetPos(list, pos, size);
        end = size[1] + r[3];
        laidOut = true;
    }
};

} // namespace

uint32_t CreditsRollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Without a filled param slot there is no instance to show the chapter, and the message goes
    // on to Proc.
    if (record->message == CREDITS_ROLL_MSG_CHAPTER && record->param != nullptr && *record->param != 0) {
        UiCtlInstance<CCreditsRoll>::Get(record)->Show(uint32_t(arg));
        return 0;
    }
    return UiCtlInstance<CCreditsRoll>::Proc(record, arg, out);
}
