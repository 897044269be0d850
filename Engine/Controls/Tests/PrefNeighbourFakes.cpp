// Empty-path fakes of the sessions' calls that the preference store makes,
// for the end-to-end broadcast test: no session to store the records to. The
// store's other neighbours are faked by the session tests' shared file
// (Products/Kv/Session/Tests/PrefNeighbourFakes.cpp, linked by CMakeLists.txt).
#include "Products/Kv/Session/Gc.h"

uint32_t GcStorePreferences(uint32_t, const void*) { return 0; }

int32_t GcGetAccountTerritory() { return 0; }
