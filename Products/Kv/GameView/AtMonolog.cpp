// AtMonolog: the speech bubble over an agent. A hidden text control (child
// 3) decodes the said text; the bubble cleans it (link codes, paragraph
// tags, the chat filter, optionally cut short), draws it over a picture of
// a bubble whose tail points down at the agent, stays for the given time
// or one that follows from the text's length, then fades out and goes.
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CtApi.h"

namespace {

constexpr int32_t kTextChild = 3;
constexpr uint32_t kTextStyle = 0x40001;   // hidden, keeps its models
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kNotifyTextReady = 6;
constexpr int32_t kStayTimer = 0;
constexpr float kFadeSeconds = 1.0f;
constexpr float kInsets[4] = {4, 10, 4, 4};          // left, lower, right, upper
constexpr float kMaxTextWidth = 256;
// A text of 31 characters stays whole. One of 32 or more keeps its first 28 and gains three dots,
// so a shortened text is 31 characters long.
constexpr size_t kShortLimit = 31;
constexpr size_t kShortKeep = 28;
constexpr uint32_t kTopFilterLevel = 3;
// The bubble picture.
constexpr uint32_t kBubbleFile = 144538;
constexpr uint32_t kTextureFlags = 0x30;
constexpr uint32_t kTextureOp = 7;
constexpr uint32_t kLayerFlags = 402;
constexpr uint32_t kMaterialFlags = 992;
constexpr GrFvf kVertexFormat = 0x101;   // position, one texture set
constexpr uint32_t kTextLayer = 6;

// The creation record: agent, text, display time (ms, 0: from the text),
// short flag.
struct Record {
    uint32_t agent;
    const uint16_t* text;
    uint32_t ms;
    uint32_t shortText;
};

class AtMonolog : public AtAvoid {
public:
    using AtAvoid::AtAvoid;
    // The text as measured and drawn, after AtMonologFilter. It stays empty until the child
    // reports its text ready.
    std::u16string shown;
    // The text as the child decoded it, before any filtering. Filtering edits in place and loses
    // characters, so Refilter needs this copy to start again from.
    std::u16string decoded;
};

void Create(AtMonolog* m, const Record* r)
{
    m->agent = r->agent;
    if (r->shortText != 0) m->flags |= AT_F_SHORT;
    if (r->ms != 0) {
        FrSetTimer(m->frame, kStayTimer, float(r->ms) * 0.001f);
        m->flags |= AT_F_GIVEN_TIME;
    }
    const HFrame text = FrCreate(m->frame, kTextStyle, kTextChild, CtlTextProc, 0, nullptr);
    if (text != 0 && FrIsValid(text) != 0) {
        if (r->text != nullptr) CtlTextSetText(text, r->text);
        // The control gets the address of the colour and not its value, which is why the white is
        // a constant at file scope.
        FrSendMsg(text, CTL_TEXT_MSG_TINT, reinterpret_cast<uintptr_t>(&kWhite), nullptr);
    }
    FrRegisterMsg(m->frame, FR_MSG_STEP);
    FrRegisterMsg(m->frame, UI_MSG_CHAT_FILTER);
    FrEnable(m->frame, 0);
    m->flags |= AT_F_ABOVE_HEAD;
}

// Runs when the child reports its text ready, and is the step that makes the bubble visible.
void OnText(AtMonolog* m)
{
    const HFrame text = FrGetChildById(m->frame, kTextChild);
    if (text == 0) return;
    TArray<char16_t> chars;
    CtlTextGetDisplayText(text, &chars);
    m->shown.clear();
    // Copies up to the first zero, so a terminator in the array does not become part of the
    // string.
    for (uint32_t i = 0; i < chars.Count() && chars[i] != 0; ++i) m->shown.push_back(chars[i]);
    m->decoded = m->shown;
    AtMonologFilter(&m->shown, PrefGetChatFilterLevel(), (m->flags & AT_F_SHORT) != 0);
    // Set after the filter, so the time follows from the text the reader sees, already cut if the
    // bubble is a short one.
    if ((m->flags & AT_F_GIVEN_TIME) == 0) FrSetTimer(m->frame, kStayTimer, GmTextDisplayTime(m->shown.c_str()));
    m->Show();
    FrShow(m->frame, 1);
    FrRequestLayout(m->frame);
    FrInvalidate(m->frame);
}

// Applies a new chat filter level to a bubble that already has its text. Before OnText both
// strings are empty and there is nothing to do, since OnText asks for the current level itself.
// The stay timer is left as it was.
void Refilter(AtMonolog* m, uint32_t level)
{
    if (m->shown.empty() || m->decoded.empty()) return;
    m->shown = m->decoded;
    AtMonologFilter(&m->shown, level, (m->flags & AT_F_SHORT) != 0);
    FrRequestLayout(m->frame);
    FrInvalidate(m->frame);
}

// Wraps the text at 256 units, or at the offered width if that is positive and smaller. An offered
// height of zero or less counts as practically unlimited. A text of 120 by 14 gives 122 by 16, and
// an empty one 2 by 2.
void MeasureText(const AtMonolog* m, const FrMeasureMsg* msg)
{
    if (msg == nullptr || msg->size == nullptr) return;
    if (m->shown.empty()) {
        msg->size[0] = msg->size[1] = 2;
        return;
    }
    const float width = msg->width > 0 ? std::min(msg->width, kMaxTextWidth) : kMaxTextWidth;
    const float rect[4] = {0, 0, width, msg->height > 0 ? msg->height : 100000.0f};
    float size[2] = {};
    FrMeasureText(m->frame, m->shown.c_str(), -1, rect, 0, -1, 0, nullptr, size);
    msg->size[0] = size[0] + 2;
    msg->size[1] = size[1] + 2;
}

// The bubble picture: a grid of 6 columns by 4 rows over the frame, its
// tail columns under the agent.
void DrawBubble(const AtMonolog* m, const FrBuildRecord* build)
{
    const float x0 = build->frame[0], y0 = build->frame[1], x1 = build->frame[2], y1 = build->frame[3];
    // The tail's distance from the frame's left edge. The two tail columns below start there and
    // end 8 units further right.
    const float t = AtMonologTailLeft(m->anchor[0], m->position[0], m->box.x1 - m->box.x0, x1 - x0);
    // Each pair is a position and its texture coordinate. The outer columns stay 4 units wide and
    // the tail 8, so only the two stretches between them grow with the text.
    const float cols[6][2] = {{x0, 0},          {x0 + 4, 0.0625f}, {x0 + t, 0.4375f},
                              {x0 + t + 8, 0.5625f}, {x1 - 4, 0.9375f}, {x1, 1}};
    // Here y grows upward, so the upper edge y1 takes texture row 0. The lowest 10 units, the same
    // as the lower inset, hold the tail's strip and stay clear of the text.
    const float rows[4][2] = {{y1, 0}, {y1 - 4, 0.0625f}, {y0 + 10, 0.84375f}, {y0, 1}};
    float vertices[24 * 5];
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t r = 0; r < 4; ++r) {
            // Vertices are stored column by column, four to a column: column 2, row 1 is vertex 9
            // and starts at float 45. The index lambda below must use the same order.
            float* v = &vertices[(4 * c + r) * 5];
            v[0] = cols[c][0];
            v[1] = rows[r][0];
            v[2] = 0;
            v[3] = cols[c][1];
            v[4] = rows[r][1];
        }
    uint16_t indices[90];
    uint32_t n = 0;
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
            const auto at = [](uint32_t col, uint32_t row) { return uint16_t(4 * col + row); };
            // Two triangles for each cell. The first cell gives 0, 4, 5 and 0, 5, 1; 15 cells of 6
            // indices fill the 90.
            const uint16_t tri[6] = {at(c, r), at(c + 1, r), at(c + 1, r + 1), at(c, r), at(c + 1, r + 1), at(c, r + 1)};
            for (const uint16_t i : tri) indices[n++] = i;
        }
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(kBubbleFile, name);
    HGrTexture texture = GrTextureLoad(name, kTextureFlags);
    if (texture == nullptr) {
        // Shared by all bubbles, so a missing picture is logged once and not at each build.
        static bool logged = false;
        if (!logged) LogMsg(LOG_LEVEL_ERROR, "AtMonolog: the bubble picture does not load; bubbles show their text only");
        logged = true;
        return;
    }
    HGrMaterial material = GrMaterialCreate(1, &texture, &kTextureOp, &kLayerFlags, nullptr, nullptr, kMaterialFlags, 0);
    HGrGeoset geoset = GrGeosetCreate(24, kVertexFormat, vertices, 90, indices, 0);
    HGrModel model = material != nullptr && geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr)
                                                              : nullptr;
    if (model != nullptr) {
        // The model is coloured with the frame's alpha, so the picture fades along with the frame.
        // An alpha of 0.5 gives 127, and the colour 0x7FFFFFFF.
        const uint32_t alpha = uint32_t(std::floor(std::clamp(FrGetAlpha(m->frame), 0.0f, 1.0f) * 255));
        GrModelSetColor(model, (alpha << 24) | 0x00FFFFFFu);
        GrTransIdentity(GR_STACK_MODEL);
        GrModelSetTransform(model, 0);
        FrAddModels(m->frame, 1, &model, 0);
    }
    HandleCloseSafe(model);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
}

// The layers field is a bit mask of what is to be built: bit 0 asks for the picture, bit 6 for the
// text, and each can come without the other.
void Draw(const AtMonolog* m, const FrBuildRecord* build)
{
    if (build == nullptr) return;
    if ((build->layers & 1) != 0) DrawBubble(m, build);
    if ((build->layers & (1u << kTextLayer)) != 0 && !m->shown.empty()) {
        const float rect[4] = {0, 0, build->width, build->height};
        FrAddText(m->frame, m->shown.c_str(), -1, rect, 0, -1, 0, kWhite, nullptr, nullptr, kTextLayer);
    }
}

} // namespace

// Cleans the text in place. The cut comes last, so that link codes, tags and filtered characters
// do not count towards the short limit.
void AtMonologFilter(std::u16string* text, uint32_t level, bool shortText)
{
    std::u16string& s = *text;
    // Link codes: [name;code] shows as [name].
    for (size_t from = 0;;) {
        const size_t open = s.find(u'[', from);
        if (open == std::u16string::npos) break;
        const size_t semi = s.find(u';', open);
        if (semi == std::u16string::npos || semi == open + 1) break;
        const size_t close = s.find(u']', semi);
        if (close == std::u16string::npos || close == semi + 1) break;
        // In "[ab;cd]" the semicolon is at 3 and the bracket at 6, so three characters go and
        // "[ab]" remains. The closing bracket is now at 3, and the search goes on behind it.
        s.erase(semi, close - semi);
        from = semi + 1;
    }
    // Paragraph tags.
    for (size_t from = 0;;) {
        const size_t lt = s.find(u'<', from);
        if (lt == std::u16string::npos) break;
        const size_t p = s.find(u'p', lt);
        if (p != lt + 1) break;
        const size_t gt = s.find(u'>', p);
        if (gt != p + 1) break;
        s.erase(lt, 3);
        // The search resumes where the tag stood, since another may have moved up to that place,
        // as in two tags in a row.
        from = lt;
    }
    if (!s.empty()) CtFilterText(std::min(level, kTopFilterLevel), 0, s.data());
    // The filter works on the raw buffer and cannot change the string's length, so the size is set
    // again from the first zero.
    s.resize(std::char_traits<char16_t>::length(s.c_str()));
    if (shortText && s.size() > kShortLimit) s = s.substr(0, kShortKeep) + u"...";
}

// Centres the 8 unit tail on the anchor and keeps 4 units free at each end. With an anchor at 150,
// a position of 100, a box 80 wide and content 84 wide, the result is 46, so the tail spans 46 to
// 54 around 50. The largest result there is 72. The lower bound is applied last, so content
// narrower than 16 still gives 4.
float AtMonologTailLeft(float anchorX, float positionX, float boxWidth, float contentWidth)
{
    const float a = std::max(std::min(anchorX - positionX, boxWidth), 0.0f);
    return std::max(4.0f, std::min(a - 4, contentWidth - 12));
}

uint32_t AtMonologProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_CLASS_INFO:
        // Hidden until its text is ready.
        *reinterpret_cast<FrClassInfo*>(arg)->style |= FR_STYLE_HIDDEN;
        return 0;
    default:
        break;
    }
    AtMonolog* const m = AtLifeCycle<AtMonolog, Record, Create>(record, arg, "AtMonolog: a bubble without its record");
    if (m == nullptr) return 0;
    switch (record->message) {
    case FR_MSG_BUILD:
        Draw(m, reinterpret_cast<const FrBuildRecord*>(arg));
        return 0;
    case FR_MSG_INSETS:
        if (out != nullptr) std::copy(kInsets, kInsets + 4, static_cast<float*>(out));
        return 0;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* notify = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (notify != nullptr && notify->childId == kTextChild && notify->code == kNotifyTextReady) OnText(m);
        return 0;
    }
    case FR_MSG_MEASURE:
        MeasureText(m, reinterpret_cast<const FrMeasureMsg*>(arg));
        return 0;
    case FR_MSG_TIMER:
        if (const auto* timer = reinterpret_cast<const FrTimerMsg*>(arg); timer != nullptr && timer->id == kStayTimer) {
            // The timer is stopped first, so that it cannot fire again during the fade and start
            // it anew.
            FrKillTimer(m->frame, kStayTimer);
            FrFadeAlpha(m->frame, FR_FADE_DESTROY, 1, 0, kFadeSeconds);
        }
        return 0;
    case UI_MSG_CHAT_FILTER:
        if (const auto* const level = FrUiArg<UI_MSG_CHAT_FILTER>(arg)) Refilter(m, level->w[0]);
        return 0;
    default:
        return AtBaseProc(record, arg, out);
    }
}

// Copies a floater's state out for a caller that has just its frame. For a frame without a floater
// it returns false and leaves the output alone. The text and the model fields keep their empty
// values unless the floater is of the type that has them.
bool AtGetState(HFrame frame, AtState* out)
{
    const AtBase* at = AtFind(frame);
    if (at == nullptr) return false;
    *out = AtState{at->agent, at->flags, at->box, {at->anchor[0], at->anchor[1]},
                   {at->position[0], at->position[1]}, {at->offset[0], at->offset[1]}, {}, 0, 0, 0, 0, {0, 0}, false, 0};
    if (const auto* m = dynamic_cast<const AtMonolog*>(at); m != nullptr) out->shown = m->shown;
    if (const auto* mf = dynamic_cast<const AtModelFloat*>(at); mf != nullptr) {
        out->curveSet = mf->curveSet;
        out->scale = mf->scale;
        out->sizeFactor = mf->sizeFactor;
        out->alpha = mf->alpha;
        out->modelSize[0] = mf->width;
        out->modelSize[1] = mf->height;
        out->model = mf->model != nullptr;
        out->elapsed = mf->elapsed;
    }
    return true;
}
