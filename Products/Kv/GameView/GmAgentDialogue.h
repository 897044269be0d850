// GmAgentDialogue: an NPC's line in the game view's NPC dialogue panels
// ("NpcDialogue1", "NpcDialogue2", frame queues): the speaker's name over
// the spoken text, beside the speaker's portrait when the avatar gives one.
// The entry fades in with a sound when the panel shows it, echoes the line
// to chat (kind 11, no speech bubble), stays for a time that follows from
// the text (cut to 4 s once a newer line waits), fades out and asks the
// panel to remove it; a double click closes it.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCliUiMsg.h"

// The creation record: the character client's NPC line (UI_MSG_AGENT_SAYS)
// as the game view passes it: the speaker, its name, the spoken text
// (encoded), the display time in ms (0: from the text) and the panel word.
using GmAgentDialogueRecord = StateMsgAgentSays;

uint32_t AgentDialogueEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The entry's display time in seconds (0 while unknown); 0 for another frame.
float GmAgentDialogueDisplayTime(HFrame frame);
