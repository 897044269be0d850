// AgTrack: what the game session tells the agent tracker.
#pragma once

struct CMsgConn;

// Stores the game connection on which the tracker sends the pacing messages
// 4 (time ticks stopped) and 5 (they arrive again); null: none are sent.
// Nothing happens on a thread without an agent manager.
void AgTrackSetContext(CMsgConn* connection);
