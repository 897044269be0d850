// GvNeighbour: the window contexts of other areas that the in-game UI
// context resets and destroys with itself: the tournament, guild, help
// guide and observer windows and the skill list. Main context.
#pragma once

void AtnContextReset();
void AtnContextDestroy();
void GuildContextReset();
void GuildContextDestroy();
void GmHelpClearLists();
void GmHelpDestroyLists();
void ObContextReset();
void ObContextDestroy();
void GmCtlSkListContextClear();

// The game view's neighbours that are not built yet -----------------------------
//
// The frame procedures the game view and its window registry create, and the
// calls of its creation, frame steps and map title into areas not built
// yet. Each placeholder logs once; a procedure is an empty frame, a query
// answers the caller's empty case (GvNeighbourPlaceholder.cpp).

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmAgentCommander.h"
#include "Products/Kv/GameView/GmAgentDialogue.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/GmNpc.h"
#include "Products/Kv/GameView/GmPetCommander.h"
#include "Products/Kv/GameView/GmSplit.h"

// The skill list's attribute refresh: an agent's attribute changed.
void GmCtlSkListContextOnAttribute(uint32_t agent, uint32_t attribute);
// The skill list's refresh of a hero that joined a party (broadcast
// 0x1000011b's hero: its agent and owner).
struct PyCliHero;
void GmCtlSkListContextRefreshParty(const PyCliHero* hero);
// The skill list's refresh of the own character and the activated heroes
// when the game view starts.
void GmCtlSkListContextRefreshAll();

// The "Friends" window (GmFriendsList.cpp).
uint32_t FriendsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The skill tome, placement and capture windows (GmSkDialogs.cpp).
#include "Products/Kv/GameView/GmSkDialogs.h"
// The mission selection window (GmSelectMission.cpp).
#include "Products/Kv/GameView/GmSelectMission.h"
// The help guide (GmHelpGuide.cpp).
#include "Products/Kv/GameView/GmHelpGuide.h"
// The deck builder (GmDeck.cpp).
#include "Products/Kv/GameView/GmDeck.h"
// The "HairStyle" window (GmStylist.cpp).
uint32_t HairStyleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The "MercenaryRoster" window (GmRoster.cpp).
uint32_t MercenaryRosterWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The "Dye" window (GmDye.cpp).
uint32_t DyeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The "Vote" window (GmVote.cpp).
uint32_t VoteWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The "Announcement" window (GmAnnouncement.cpp).
uint32_t AnnouncementWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The attributes window and the feat board: built with the character
// windows (Windows/Character), which the program links whole; a weak empty
// frame stands in where they are not linked (the game view's own tests).
uint32_t AttributesWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t FeatBoardWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The inventory windows: built with the inventory panels (Windows/Inventory),
// which the program links whole; a weak empty frame stands in where they
// are not linked (the game view's own tests).
uint32_t InventoryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAccountWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAggregateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvAuxiliaryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvEquipSetWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The salvage window (a six-word record {salvaged item, three components,
// target, kit}), the upgrade confirmation (four words) and the item
// confirmation the game view asks before acting on a flagged item ({item,
// kind}; message 65 answers the stored word, 66 the stored pair; it
// notifies 6 {item} confirmed and 7 {item} refused).
uint32_t SalvageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t InvUpgradeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t MarpConfirmRemovalProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The vendor window: built with the vendor panels (Windows/Vendor), linked
// whole by the program; a weak empty frame stands in where it is not linked.
uint32_t VendorWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The automated tournament window, registry row 9: built with the
// competition panels (Windows/Compete), linked whole by the program; a weak
// empty frame stands in where it is not linked.
uint32_t AutoTournWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The observer game selection window (registry row 26) and the
// "ObserveAuto" panel (child 85): built with the competition panels
// (Windows/Compete, ObGameSelect.cpp), linked whole by the program; weak
// empty frames stand in where they are not linked.
uint32_t ObserveSelectWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ObAutoPanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The observed-parties display (child 87): built with the party window
// (Windows/Party, PtObserve.cpp), linked whole by the program; a weak empty
// frame stands in where it is not linked.
uint32_t PtObservedPartiesHudProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The guild window: built with its pages (Windows/Guild), linked whole by the
// program; a weak empty frame stands in where it is not linked.
uint32_t GuildWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The quest log (registry row 39) and the credits roll (the game view's
// children 2 and 3): built with the quest windows (Windows/Quest), linked
// whole by the program; weak empty frames stand in where they are not linked.
uint32_t QuestWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CreditsRollProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The party search window, registry row 29 (Windows/Party), linked whole by
// the program; a weak empty frame stands in where it is not linked.
uint32_t PartySearchWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The PvP item creation window (Windows/Compete), linked whole by the
// program; a weak empty frame stands in where it is not linked.
uint32_t PvpItemCreateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The template windows (code, load, manage, save): built with the template
// list and summary (Windows/Templates), linked whole by the program; a weak
// empty frame stands in where they are not linked.
uint32_t TempltCodeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltLoadWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltManageWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t TempltSaveWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The score chart window (registry row 41), the score summary (child 99)
// and the mission status panel's score box area (Products/Kv/Windows/Compete:
// ScoreChart.cpp, ScoreSummary.cpp, ScoreBox.cpp): linked whole by the
// program; a weak empty frame stands in where they are not linked.
uint32_t ScoreChartWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ScoreSummaryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t ScoreBoxAreaProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The mission map window (Products/Kv/Windows/World/GmMapWindow.cpp).
uint32_t MapWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The world map panel, child 132 (Products/Kv/Windows/World/GmMapWorld.cpp).
uint32_t GmMapWorldProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The compass, the HUD's child 13 (Products/Kv/Windows/World/CompassWindow.cpp):
// linked whole by the program; a weak empty frame stands in where it is not linked.
uint32_t CompassProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The floaters over agents (speech bubbles, name plates; start, stop and
// the per-frame pass).
#include "Products/Kv/GameView/AtFloater.h"
// The avatars' portrait of an agent (AvGetPortrait: 1 with a handle and a
// model the caller closes, 0 when it has none).
#include "Engine/Agent/AvComposite.h"
// The match line-up (GmMatch.cpp) and the help guide's recent missions.
#include "Products/Kv/GameView/GmMatch.h"
void GmHelpNoteMission(uint32_t map, uint32_t variant);
// Avatars: the camera's eye and target (built in Engine/Agent).
struct Vec3;
void AvSetEye(const Vec3* eye, const Vec3* target);
// The game view's key and pointer neighbours not built yet -------------------------
//
// Avatars (selection and name tags, built in Engine/Agent): the hovered avatar (the selection's
// second slot), the nearest, next and previous agent of a category mask,
// the name-tag category mask, a gadget's flags and the avatar log.
void AvSelectSetSecond(uint32_t agent);
void AvSelectNearest(uint32_t mask);
void AvSelectNext(uint32_t mask);
void AvSelectPrevious(uint32_t mask);
void AvSetNameTagMask(uint32_t mask);
uint32_t AvGetGadgetFlags(uint32_t agent);
void AvSaveLog(const char16_t* name);
// The party window, child 88 and the extra copies (Products/Kv/Windows/Party/
// PtFrame.cpp): linked whole by the program; a weak empty frame stands in
// where it is not linked. (The item operations are in GmItem.h, the gold and
// item prompts in GmSplit.h.)
uint32_t PtFrameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The minion roster window, registry row 28 (Products/Kv/Windows/Party/
// PtMinion.cpp): the same, a weak empty frame where it is not linked.
uint32_t PartyMinionsWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The battle guide, registry row 27 (Products/Kv/Windows/Party/
// PtBattleGuide.cpp): the same.
uint32_t PartyBattleWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
