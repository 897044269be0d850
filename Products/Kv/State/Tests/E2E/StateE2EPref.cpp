// The preference store's numeric values for the end-to-end tests: the
// character fakes stand in for the store's character record, so its value
// reader and writers are faked too (the language report reads values 10
// and 11; message 211 writes; the chat log reads flags).
#include "Products/Kv/Shell/Pref.h"

#include "Products/Kv/State/Tests/E2E/StateE2E.h"

uint32_t g_stateE2EPrefs[36] = {};

uint32_t PrefGetValue(uint32_t index) { return index < 36 ? g_stateE2EPrefs[index] : 0; }

// Message 211 writes values and flags: kept here (flags are not read back).
void PrefSetValue(uint32_t index, uint32_t value)
{
    if (index < 36)
        g_stateE2EPrefs[index] = value;
}

void PrefSetFlag(uint32_t, uint32_t) {}

// No flag is set (the chat log's hide preferences read them).
uint32_t PrefGetFlag(uint32_t) { return 0; }
