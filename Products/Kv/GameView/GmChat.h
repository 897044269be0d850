// GmChat: what the chat window offers the rest of the game view. For now the
// call-target modifier, which the skill helpers, the core actions and the
// heads-up panels test before the chat window itself exists.
#pragma once

#include <cstdint>

// Key action whose held key turns a use or a click into a call to the party.
constexpr unsigned GMCHAT_ACTION_CALL_TARGET = 148;

// True when some key the key map binds to the key action is down at this
// moment (the game view's held-key tests).
bool GmChatIsActionHeld(uint32_t action);

// True while the player plays (not observing) and some key the key map binds
// to key action 148 is down at this moment.
bool GmChatIsAction148Held();
