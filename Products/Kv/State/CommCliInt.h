// CommCliInt: what the text channel client's units share.
#pragma once

// Frees every sent-text slot and sets the write index to 0.
void CommCliRingClear();
