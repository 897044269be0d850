// MdlImpostorStartup: the impostor module's start (the interface's creation)
// and shutdown (its removal, before the graphics engine stops).
#pragma once

void ModelImpostorsStartup();
void ModelImpostorsShutdown();
