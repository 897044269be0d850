// CiMsg: the cinematic group's request to the game server.
#pragma once

// Code 92 (no field): asks the server to skip the running cut-scene. Sent on
// the game connection; dropped with a log line without one.
void CiMsgSend92();
