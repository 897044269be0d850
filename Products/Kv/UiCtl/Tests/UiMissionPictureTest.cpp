// The mission picture and the re-authentication prompt on the kit's
// framework: the picture file of a mission (mission 0's own, none for a
// record without one or a mission outside the table), the download asked
// for ahead of use, the square measure and the optional caption; the
// prompt's button disabled while the re-login dialog (child 2) is open and
// enabled again only when it reports success.
#include <gtest/gtest.h>

#include <algorithm>

#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiMissionPicture.h"

namespace {

// The re-login dialog reads the stored account name: the preferences are
// made for each test.
class UiMissionPictureTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
    }
};

TEST_F(UiMissionPictureTest, PictureFilesAndTheDownload)
{
    uint32_t withPicture = CONST_MISSION_NONE, without = CONST_MISSION_NONE;
    for (uint32_t m = 1; m < CONST_MISSION_COUNT; ++m) {
        if (ConstGetMission(m)->fileId != 0 && withPicture == CONST_MISSION_NONE) withPicture = m;
        if (ConstGetMission(m)->fileId == 0 && without == CONST_MISSION_NONE) without = m;
    }
    ASSERT_NE(withPicture, CONST_MISSION_NONE);
    EXPECT_EQ(UiMissionPictureFile(0), UI_MISSION_PICTURE_DEFAULT);
    EXPECT_EQ(UiMissionPictureFile(withPicture), ConstGetMission(withPicture)->fileId);
    if (without != CONST_MISSION_NONE) EXPECT_EQ(UiMissionPictureFile(without), 0u);
    EXPECT_EQ(UiMissionPictureFile(CONST_MISSION_COUNT), 0u);

    const HFrame picture = FrCreate(0, 0, 30, UiMissionPictureProc, 0, nullptr);
    ASSERT_NE(picture, 0u);
    std::vector<uint32_t> pending = UiKitPendingDownloads();
    EXPECT_NE(std::find(pending.begin(), pending.end(), UI_MISSION_PICTURE_DEFAULT), pending.end());
    FrSendMsg(picture, UI_MISSION_PICTURE_SET, withPicture, nullptr);
    pending = UiKitPendingDownloads();
    EXPECT_NE(std::find(pending.begin(), pending.end(), ConstGetMission(withPicture)->fileId), pending.end());
    EXPECT_NE(FrGetChildById(picture, 0), 0u);
    EXPECT_NE(FrGetChildById(picture, 1), 0u);

    const float available[2] = {120, 80};
    float size[2] = {0, 0};
    FrMeasure(picture, available, size);
    EXPECT_FLOAT_EQ(size[0], 80);
    EXPECT_FLOAT_EQ(size[1], 80);

    // None: no picture asked for; style 2048: no caption.
    const size_t before = UiKitPendingDownloads().size();
    const HFrame bare = FrCreate(0, 2048, 31, UiMissionPictureProc, CONST_MISSION_NONE, nullptr);
    EXPECT_EQ(UiKitPendingDownloads().size(), before);
    EXPECT_EQ(FrGetChildById(bare, 1), 0u);
    UiKitCompleteDownloads();
}

TEST_F(UiMissionPictureTest, ReauthButtonWaitsForTheReloginDialog)
{
    const HFrame prompt = FrCreate(0, 0, 40, UiReauthPromptProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {300, 200};
    FrSetPos(prompt, pos, size);
    Steps(2);
    const HFrame button = FrGetChildById(prompt, 0);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(FrIsEnabled(button), 1u);
    FrNotifyParent(button, 6, 0, 0);
    EXPECT_EQ(FrIsEnabled(button), 0u);
    const HFrame relogin = FrGetChildById(prompt, 2);
    ASSERT_NE(relogin, 0u);
    // Failure (7) keeps the button disabled; success (6) enables it.
    FrNotifyParent(relogin, 7, 0, 0);
    EXPECT_EQ(FrIsEnabled(button), 0u);
    FrNotifyParent(relogin, 6, 0, 0);
    EXPECT_EQ(FrIsEnabled(button), 1u);
    FrDestroy(prompt);
}

} // namespace
