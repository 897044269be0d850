// UiMissionPicture: see the header.
#include "Products/Kv/UiCtl/UiMissionPicture.h"

#include <algorithm>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiError.h"

namespace {

// Builds and runs two small controls. The picture control makes an image child and an optional
// caption when it is attached, then turns a mission id into a file id, a texture and a material,
// which it hands to the image child; a later change message takes the same path. The prompt
// control pairs a button with a re-login dialog and switches the button off and on as its children
// notify it. One flag shared by all prompts records that a prompt is live: attaching sets it,
// detaching clears it.
constexpr uint32_t kImageStyle = 128;
constexpr uint32_t kNoPanel = 1024, kNoCaption = 2048;
constexpr uint32_t kCaptionStyle = 0x29080;
constexpr uint32_t kCaptionFont = 8;
constexpr uint32_t kCaptionColour = 0xFFE6E6E6;
constexpr uint32_t kCaptionText = 691;
constexpr uint32_t kPictureOp = 7, kPictureTextureFlags = 0x192, kPictureMaterialFlags = 0x3E0;
constexpr float kPictureSize = 256;

class MissionPicture : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t* param) override
    {
        const HFrame image = FrCreate(frame, kImageStyle, 0, CtlImgProc, 0, nullptr);
        if (image != 0) {
            FrSetOrder(image, 1);
            if (FrTestStyle(frame, kNoPanel) == 0) FrAddProc(image, UiCtlPanelProc, UI_CTL_PANEL_ALT);
        }
        if (FrTestStyle(frame, kNoCaption) == 0) {
            const HFrame caption = FrCreate(frame, kCaptionStyle, 1, CtlTextProc, 0, nullptr);
            if (caption != 0) {
                FrSetFont(caption, kCaptionFont);
                FrSendMsg(caption, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&kCaptionColour), nullptr);
                FrSendMsg(caption, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeId(kCaptionText)),
                          nullptr);
            }
        }
        // This comes after the children are made, because SetPicture looks up child 0 and does
        // nothing when it is not there. A null parameter counts as no mission, which leaves the
        // image child without a picture until message 64 sets one; mission 0 is a real mission and
        // does get a picture.
        const uint32_t mission = param != nullptr ? static_cast<uint32_t>(*param) : CONST_MISSION_NONE;
        if (mission != CONST_MISSION_NONE) SetPicture(mission);
    }
    void OnMeasure(uintptr_t arg) override
    {
        const auto* const measure = reinterpret_cast<const FrMeasureMsg*>(arg);
        if (measure == nullptr || measure->size == nullptr) return;
        // The shorter side decides, so the picture stays square: an offer of 300 x 200 gives 200 x
        // 200.
        const float side = std::min(measure->width, measure->height);
        measure->size[0] = side;
        measure->size[1] = side;
    }
    void SetPicture(uint32_t mission);
};

void MissionPicture::SetPicture(uint32_t mission)
{
    const HFrame image = FrGetChildById(frame, 0);
    if (image == 0) return;
    const uint32_t file = UiMissionPictureFile(mission);
    HGrMaterial material = nullptr;
    if (file != 0) {
        DnRequestFiles(1, &file, DN_REQUEST_HIGH);
        char16_t name[4];
        FileIdName(file, name);
        if (const HGrTexture texture = GrTextureLoad(name, kPictureTextureFlags); texture != nullptr) {
            material = GrMaterialCreate(1, &texture, &kPictureOp, nullptr, nullptr, nullptr, kPictureMaterialFlags, 0);
            HandleClose(texture);
        } else {
            // After a failed load material stays null, and the image child is still sent the
            // record below, with no material in it.
            LogMsg(LOG_LEVEL_ERROR, "UiMissionPicture: picture %u of mission %u cannot be loaded", file, mission);
        }
    } else {
        // File 0 stands for a mission without a picture or one outside the table. Both get a solid
        // colour, which tells them apart from a file that failed to load.
        material = GrBuildSolidMaterialEx(&UI_MISSION_PICTURE_MISSING, kPictureMaterialFlags, 0);
    }
    // The record lives on the stack, so it holds only for the length of the call; the local
    // material handle is closed once the message has returned.
    CtlImgImage picture = {material, {0, 0}, {1, 1}, {kPictureSize, kPictureSize}};
    FrSendMsg(image, CTL_IMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&picture), nullptr);
    if (material != nullptr) HandleClose(material);
}

uint32_t PictureProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The instance is used without a null test, so the message is taken only when the record's
    // param slot is filled. Otherwise it goes on to the common instance procedure like the other
    // messages.
    if (record->message == UI_MISSION_PICTURE_SET && record->param != nullptr && *record->param != 0) {
        static_cast<MissionPicture*>(CtlInstanceGet(record))->SetPicture(static_cast<uint32_t>(arg));
        return 0;
    }
    return UiCtlInstance<MissionPicture>::Proc(record, arg, out);
}

// The re-authentication prompt ---------------------------------------------------------

constexpr int32_t kButton = 0, kText = 1, kRelogin = 2;
constexpr uint32_t kButtonStyle = 0xC9000, kTextStyle = 0x9000;
constexpr uint32_t kButtonText = 485, kPromptText = 484;
bool g_reauthLive = false;

class ReauthPrompt : public CtlInstanceOps {
public:
    void OnAttach(const uintptr_t*) override
    {
        ED_ASSERT_MSG(!g_reauthLive, "UiReauth: a second prompt");
        g_reauthLive = true;
        const HFrame button = FrCreate(frame, kButtonStyle, kButton, UiCtlBtnProc, 0, nullptr);
        if (FrIsValid(button) != 0) CtlButtonSetText(button, TextEncodeId(kButtonText));
        const HFrame text = FrCreate(frame, kTextStyle, kText, CtlTextProc, 0, nullptr);
        if (FrIsValid(text) != 0)
            FrSendMsg(text, CTL_TEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(TextEncodeId(kPromptText)), nullptr);
    }
    void OnDetach() override
    {
        ED_ASSERT_MSG(g_reauthLive, "UiReauth: a prompt destroyed that was never made");
        g_reauthLive = false;
    }
    // Code 6 is told apart by its sender: from the button it opens the dialog, from the dialog it
    // enables the button again. The button is disabled before the dialog is created, so a further
    // press cannot create a second child 2 while the first is open.
    void OnChildNotify(const FrNotifyRecord* notify) override
    {
        if (notify == nullptr || notify->code != 6) return;
        const HFrame button = FrGetChildById(frame, kButton);
        if (notify->childId == kButton && button != 0) {
            FrEnable(button, 0);
            UiCreateReloginDlg(frame, kRelogin);
        } else if (notify->childId == kRelogin && button != 0) {
            FrEnable(button, 1);
        }
    }
    void OnClientSize(uintptr_t arg) override
    {
        const auto* const client = reinterpret_cast<const FrClientSizeMsg*>(arg);
        if (client == nullptr) return;
        const float w = client->width, h = client->height;
        if (const HFrame text = FrGetChildById(frame, kText); text != 0) {
            // A client of 400 x 200 puts the text at (50, 90) with a size of 300 x 100.
            const float pos[2] = {w * 0.125f, h * 0.45f}, size[2] = {w * 0.75f, h * 0.5f};
            FrSetPos(text, pos, size);
        }
        if (const HFrame button = FrGetChildById(frame, kButton); button != 0) {
            const float available[2] = {w, h};
            float size[2] = {0, 0};
            FrMeasure(button, available, size);
            // The button keeps its measured size and is centred across: 100 wide in a client of
            // 400 x 200, it goes to (150, 50). The text starts at y = 90, which leaves the button
            // a height of 40 above it.
            const float pos[2] = {(w - size[0]) / 2, h * 0.25f};
            FrSetPos(button, pos, size);
        }
    }
};

} // namespace

uint32_t UiMissionPictureFile(uint32_t mission)
{
    // Mission 0 is answered before the table is read, so the file id in its own record plays no
    // part here.
    if (mission == 0) return UI_MISSION_PICTURE_DEFAULT;
    // The range test has to stay ahead of ConstGetMission, whose result is dereferenced without a
    // null test.
    if (mission >= CONST_MISSION_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "UiMissionPicture: mission %u is outside the table", mission);
        return 0;
    }
    return ConstGetMission(mission)->fileId;
}

uint32_t UiMissionPictureProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return PictureProc(record, arg, out);
}

uint32_t UiReauthPromptProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return UiCtlInstance<ReauthPrompt>::Proc(record, arg, out);
}
