// VnPanels: the panel procedures of the vendor kinds, one per row of the
// vendor window's kind table. Each is created as a page with the vendor
// open record as its create parameter (a record of its own kind). Every
// kind's panel is built: the merchant's (VnMerchant.h), trader's
// (VnTrader.h), crafter's (VnCraft.h), collector's (VnCollect.h), hero
// unlock (VnUnlockHero.h), account name (VnAcctNameSet.h), guild
// registration and allegiance (VnGuildRegister.h), guild hall services
// (VnGuildAddService.h), cape designer (VnGuildTabard.h), skill trainer
// (VnLearnSkill.h), item customisation (VnCustomize.h) and the skill and
// item unlock vendors (VnUnlockSkill.h, VnUnlockItem.h).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t VnAcctNamePanelProc(const FrMsgRecord* record, uintptr_t arg, void* out);        // kind 0
uint32_t VnBuyProc(const FrMsgRecord* record, uintptr_t arg, void* out);                  // kind 1
uint32_t VnCollectProc(const FrMsgRecord* record, uintptr_t arg, void* out);              // kind 2
uint32_t VnCraftProc(const FrMsgRecord* record, uintptr_t arg, void* out);                // kind 3
uint32_t VnCustomizeProc(const FrMsgRecord* record, uintptr_t arg, void* out);            // kind 4
uint32_t VnGuildAddServiceProc(const FrMsgRecord* record, uintptr_t arg, void* out);      // kind 5
uint32_t VnGuildAdjustFactionProc(const FrMsgRecord* record, uintptr_t arg, void* out);   // kind 6
uint32_t VnGuildRegisterProc(const FrMsgRecord* record, uintptr_t arg, void* out);        // kind 8
uint32_t VnGuildTabardProc(const FrMsgRecord* record, uintptr_t arg, void* out);          // kind 9
uint32_t VnLearnSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out);           // kind 10
uint32_t VnSellProc(const FrMsgRecord* record, uintptr_t arg, void* out);                 // kind 11
uint32_t VnTradeBuyProc(const FrMsgRecord* record, uintptr_t arg, void* out);             // kind 12
uint32_t VnTradeSellProc(const FrMsgRecord* record, uintptr_t arg, void* out);            // kind 13
uint32_t VnUnlockHeroProc(const FrMsgRecord* record, uintptr_t arg, void* out);           // kind 14
uint32_t VnUnlockItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);           // kind 15
uint32_t VnUnlockSkillProc(const FrMsgRecord* record, uintptr_t arg, void* out);          // kind 16
