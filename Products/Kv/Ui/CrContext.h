// CrContext: the creation context of character creation. It holds every
// choice the player makes while creating a character and keeps the game
// server's preview character in step with it.
//
// Invariants:
// - The appearance table keeps one word per (chapter index 0-2, sex 0-1,
//   profession 0-10), index chapter x 22 + sex x 11 + profession; the
//   current word is the one of the current chapter index, sex and
//   profession, so switching back to a combination shows the appearance last
//   seen for it.
// - At most one request (profession 88 or slot colour 125) is in flight: the
//   in-flight flag is set by every request and cleared by the next item
//   arrival or removal or profession confirmation. Requests made meanwhile
//   wait as pending (one profession, a bit per colour slot) and the
//   creation frame's tick sends them, one a tick, a profession 50 ms and a
//   colour 500 ms after the last request or deferral of its kind.
// - Once the character is created (create-sent) nothing more is sent.
//
// Every change is told to the step frames with the creation notices below
// (FrUiBroadcast; the argument, when there is one, is a plain value).
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Creation notices: CR_MSG_* in the interface message table (FrUiMsgTable.h).

// Option bits.
enum : uint32_t {
    CR_OPTION_SHOW_HEAD = 1,
    CR_OPTION_PVP = 2,
};

constexpr uint32_t CR_STEP_NONE = 6;
constexpr uint32_t CR_PROFESSION_NONE = 11;
constexpr uint32_t CR_SLOT_COUNT = 9;
constexpr uint32_t CR_SLOT_KIND_NONE = 9;
constexpr uint32_t CR_APPEARANCE_COUNT = 66;
// Spacing of the requests (ms).
constexpr uint32_t CR_PROFESSION_SPACING = 50;
constexpr uint32_t CR_COLOR_SPACING = 500;

struct CrColorRecord {
    uint32_t color;
    uint32_t changed;
};

struct CrContext {
    uint32_t appearance[CR_APPEARANCE_COUNT];
    bool nameValid;
    bool createSent;
    bool inFlight;
    uint32_t options;
    uint32_t chapterIndex;
    HFrame pregame;
    uint32_t sex;
    uint32_t step;
    uint32_t slotItems[CR_SLOT_COUNT];
    CrColorRecord colors[CR_SLOT_COUNT];
    uint32_t changedMask;
    uint32_t sentMask;
    uint32_t pendingMask;
    uint32_t colorTime;
    uint32_t chapter;
    uint32_t profession;
    uint32_t professionTime;
    uint32_t pendingProfession;
    bool canCreate;   // the last can-create answer told
};

// Life cycle.
CrContext* CrContextCreate(HFrame pregame);
void CrContextDestroy(CrContext* context);

// Step (0-5; 6 none).
uint32_t CrContextGetStep(const CrContext* context);
void CrContextSetStep(CrContext* context, uint32_t step);

// Appearance.
uint32_t CrContextGetAppearance(const CrContext* context);
uint32_t CrContextGetAppearanceOfSex(const CrContext* context, uint32_t sex);
uint32_t CrContextGetAppearanceField(const CrContext* context, uint32_t field);
// Field at most 7 and not 3, 4 or 6 (asserted); index is the option index.
void CrContextSetAppearanceField(CrContext* context, uint32_t field, uint32_t index);
uint32_t CrContextGetSex(const CrContext* context);
void CrContextSetSex(CrContext* context, uint32_t sex);

// Chapter: the number 1-3 (0 none) and its index 0-2.
uint32_t CrContextGetChapter(const CrContext* context);
uint32_t CrContextGetChapterIndex(const CrContext* context);
void CrContextSetChapter(CrContext* context, uint32_t number);

// Profession.
bool CrContextIsProfessionAllowed(const CrContext* context, uint32_t profession);
uint32_t CrContextGetProfession(const CrContext* context);
void CrContextRequestProfession(CrContext* context, uint32_t profession);
void CrContextOnProfessionConfirmed(CrContext* context, uint32_t profession);

// Creating.
void CrContextSetNameValid(CrContext* context, bool valid);
bool CrContextCanCreate(const CrContext* context);
void CrContextMarkCreateSent(CrContext* context);

// Options.
bool CrContextIsPvp(const CrContext* context);
void CrContextSetPvp(CrContext* context, bool on);
void CrContextSetOptions(CrContext* context, uint32_t bits);
void CrContextClearOptions(CrContext* context, uint32_t bits);
bool CrContextTestOptions(const CrContext* context, uint32_t bits);

// Colour slots 0-8 (a slot above 8 is asserted).
uint32_t CrContextGetItemColor(const CrContext* context, uint32_t slot);
void CrContextSetItemColor(CrContext* context, uint32_t slot, uint32_t color);
uint32_t CrContextGetSlotItem(const CrContext* context, uint32_t slot);
uint32_t CrContextGetSlotKind(uint32_t slot);
// The starting colours' list (8 entries): its count and entry (0 past it).
uint32_t CrColorListCount();
uint32_t CrColorListEntry(uint32_t index);
bool CrContextIsSlotBusy(const CrContext* context, uint32_t slot);
void CrContextOnItemAdded(CrContext* context, uint32_t item);
void CrContextOnItemRemoved(CrContext* context, uint32_t item);

// The pending requests' sending (the creation frame's tick): nothing while
// created or in flight; a pending profession once 50 ms have passed, else
// the lowest pending colour slot once 500 ms have passed; one a tick.
void CrContextSendDue(CrContext* context);

// Appearance options.
// A random word for (chapter index, profession, sex); 0 when one of the
// four option lists is empty.
uint32_t CrRandomAppearance(uint32_t chapterIndex, uint32_t profession, uint32_t sex);
// The stored value of option index of field for the combination, and back.
uint32_t CrAppearanceValueFromIndex(uint32_t field, uint32_t index, uint32_t chapterIndex, uint32_t sex,
                                    uint32_t profession);
uint32_t CrAppearanceIndexFromValue(uint32_t field, uint32_t value, uint32_t chapterIndex, uint32_t sex,
                                    uint32_t profession);
// The option count of a composite list kind (10, 11 faces; 12, 13 hair
// styles; for sex 1 and 0) for chapter index and profession.
uint32_t CrCompositeOptionCount(uint32_t kind, uint32_t chapterIndex, uint32_t profession);
// The music key of profession 0-10.
uint32_t CrProfessionMusicKey(uint32_t profession);
