// The music state table: row n gives the sound system's music mode and key.
// A unit of its own so that programs linking a stand-in of the music's
// frame update still get the real state table.
#include "Engine/Agent/AvMusic.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Text/ConstMusic.h"

void AvMusicSetState(uint32_t n)
{
    // The state number comes with the server's message: numbers past the
    // table are ignored.
    const ConstMusicState* state = ConstGetMusicState(n);
    if (state == nullptr) return;
    SndSetMusicParams(state->mode, state->key);
}
