// The wait mark of the platform's threads.
//
// A thread whose wait-mark slot holds a non-zero value must never block:
// every blocking wait of the platform checks the mark first and asserts
// "AssertCanWait" when it is set. The slot is allocated at load time and
// freed by the unload path; nothing in the library sets it, so the check
// guards future callers (a test may set it through HostTlsSetValue).
#pragma once

#include "Core/Basics/Assert.h"

#include <cstdint>

// Allocates the wait-mark slot (load time). Asserts that it was not
// allocated yet and that a slot was available.
void ExeIntStartup();
// Frees the slot (unload path); later checks pass.
void ExeIntShutdown();
// The slot's index, HOST_TLS_OUT_OF_INDEXES when not allocated.
uint32_t ExeIntGetWaitMarkSlot();
// True unless the calling thread's wait mark is set.
bool ExeIntCanWait();

// The check every blocking wait of the platform makes first.
#define CORE_ASSERT_CAN_WAIT() CORE_ASSERT_MSG(ExeIntCanWait(), "AssertCanWait")
