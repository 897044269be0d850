// UiMissionPicture: two small shared controls.
//
// - UiMissionPictureProc: the square picture of a mission (its record's
//   picture file, requested from the content download ahead of use) with a
//   caption below it. Creation parameter: the mission id, or 877 for none;
//   control message 64 {mission id} changes the picture. A mission without
//   a picture shows a magenta square. Style 1024 leaves out the panel
//   around the picture, 2048 the caption.
// - UiReauthPromptProc: the prompt shown where a service needs the player to
//   log in again: a text and a button that opens the front end's re-login
//   dialog as child 2 (which logs in itself); the button stays disabled
//   until the dialog reports success (code 6).
//
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The picture of mission 0 (the world's overview).
constexpr uint32_t UI_MISSION_PICTURE_DEFAULT = 164483;
// The colour of a mission without a picture.
constexpr uint32_t UI_MISSION_PICTURE_MISSING = 0xFFFF00FF;
// Control message: the mission shown.
constexpr uint32_t UI_MISSION_PICTURE_SET = 64;

uint32_t UiMissionPictureProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiReauthPromptProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The picture file of a mission: its record's word 5, 164483 for mission 0,
// 0 for none (a mission outside the table is logged and has none).
uint32_t UiMissionPictureFile(uint32_t mission);
