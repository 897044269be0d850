// Placeholders of the party client's message handlers until the party client is
// built: each logs the module's first call once and accepts the message, so
// the messages of a game are taken and dropped. Every function is in this
// one unit: a program links either all of them or a complete replacement
// (the message tests' recording fake).
#include "Products/Kv/State/PyCli.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

// Answers each of the 52 message handlers, PyCliMsg419 to PyCliMsg470, in the same way: the
// handler passes its own name to Once, which logs at most one line and returns 1. No handler reads
// its two pointers, so nothing of a message is kept. This flag is the only state. The handlers
// share it and nothing sets it back to false, so the line appears at most once in the life of the
// process and names the handler that got there first.
std::atomic<bool> g_logged{false};

// Logs the first call into the module (one line for all of them); the
// message is accepted.
uint32_t Once(const char* name)
{
    // exchange stores true and gives back the old value in one atomic step, so of several threads
    // arriving together just one sees false and logs. A separate load and store would let two of
    // them log.
    if (!g_logged.exchange(true))
        LogMsg(1, "PyCli: party client not available yet; %s and its other messages are dropped",
               name);
    // The result does not depend on whether the line was logged, so the caller sees no difference
    // between the first message and later ones.
    return 1;
}

} // namespace

// The parameters are unnamed because nothing reads them, so null is accepted for either. If
// message 462 arrives first and 419 after it, the log names PyCliMsg462 and this call adds no
// line.
uint32_t PyCliMsg419(const void*, void*) { return Once("PyCliMsg419"); }
uint32_t PyCliMsg420(const void*, void*) { return Once("PyCliMsg420"); }
uint32_t PyCliMsg421(const void*, void*) { return Once("PyCliMsg421"); }
uint32_t PyCliMsg422(const void*, void*) { return Once("PyCliMsg422"); }
uint32_t PyCliMsg423(const void*, void*) { return Once("PyCliMsg423"); }
uint32_t PyCliMsg424(const void*, void*) { return Once("PyCliMsg424"); }
uint32_t PyCliMsg425(const void*, void*) { return Once("PyCliMsg425"); }
uint32_t PyCliMsg426(const void*, void*) { return Once("PyCliMsg426"); }
uint32_t PyCliMsg427(const void*, void*) { return Once("PyCliMsg427"); }
uint32_t PyCliMsg428(const void*, void*) { return Once("PyCliMsg428"); }
uint32_t PyCliMsg429(const void*, void*) { return Once("PyCliMsg429"); }
uint32_t PyCliMsg430(const void*, void*) { return Once("PyCliMsg430"); }
uint32_t PyCliMsg431(const void*, void*) { return Once("PyCliMsg431"); }
uint32_t PyCliMsg432(const void*, void*) { return Once("PyCliMsg432"); }
uint32_t PyCliMsg433(const void*, void*) { return Once("PyCliMsg433"); }
uint32_t PyCliMsg434(const void*, void*) { return Once("PyCliMsg434"); }
uint32_t PyCliMsg435(const void*, void*) { return Once("PyCliMsg435"); }
uint32_t PyCliMsg436(const void*, void*) { return Once("PyCliMsg436"); }
uint32_t PyCliMsg437(const void*, void*) { return Once("PyCliMsg437"); }
uint32_t PyCliMsg438(const void*, void*) { return Once("PyCliMsg438"); }
uint32_t PyCliMsg439(const void*, void*) { return Once("PyCliMsg439"); }
uint32_t PyCliMsg440(const void*, void*) { return Once("PyCliMsg440"); }
uint32_t PyCliMsg441(const void*, void*) { return Once("PyCliMsg441"); }
uint32_t PyCliMsg442(const void*, void*) { return Once("PyCliMsg442"); }
uint32_t PyCliMsg443(const void*, void*) { return Once("PyCliMsg443"); }
uint32_t PyCliMsg444(const void*, void*) { return Once("PyCliMsg444"); }
uint32_t PyCliMsg445(const void*, void*) { return Once("PyCliMsg445"); }
uint32_t PyCliMsg446(const void*, void*) { return Once("PyCliMsg446"); }
uint32_t PyCliMsg447(const void*, void*) { return Once("PyCliMsg447"); }
uint32_t PyCliMsg448(const void*, void*) { return Once("PyCliMsg448"); }
uint32_t PyCliMsg449(const void*, void*) { return Once("PyCliMsg449"); }
// The handlers 460 to 466 are also defined in PyCliSearch.cpp with the same signatures. A program
// takes them from one unit or the other, since two definitions of one function break the
// one-definition rule.
uint32_t PyCliMsg450(const void*, void*) { return Once("PyCliMsg450"); }
uint32_t PyCliMsg451(const void*, void*) { return Once("PyCliMsg451"); }
uint32_t PyCliMsg452(const void*, void*) { return Once("PyCliMsg452"); }
uint32_t PyCliMsg453(const void*, void*) { return Once("PyCliMsg453"); }
uint32_t PyCliMsg454(const void*, void*) { return Once("PyCliMsg454"); }
uint32_t PyCliMsg455(const void*, void*) { return Once("PyCliMsg455"); }
uint32_t PyCliMsg456(const void*, void*) { return Once("PyCliMsg456"); }
uint32_t PyCliMsg457(const void*, void*) { return Once("PyCliMsg457"); }
uint32_t PyCliMsg458(const void*, void*) { return Once("PyCliMsg458"); }
uint32_t PyCliMsg459(const void*, void*) { return Once("PyCliMsg459"); }
uint32_t PyCliMsg460(const void*, void*) { return Once("PyCliMsg460"); }
uint32_t PyCliMsg461(const void*, void*) { return Once("PyCliMsg461"); }
uint32_t PyCliMsg462(const void*, void*) { return Once("PyCliMsg462"); }
uint32_t PyCliMsg463(const void*, void*) { return Once("PyCliMsg463"); }
uint32_t PyCliMsg464(const void*, void*) { return Once("PyCliMsg464"); }
uint32_t PyCliMsg465(const void*, void*) { return Once("PyCliMsg465"); }
uint32_t PyCliMsg466(const void*, void*) { return Once("PyCliMsg466"); }
uint32_t PyCliMsg467(const void*, void*) { return Once("PyCliMsg467"); }
uint32_t PyCliMsg468(const void*, void*) { return Once("PyCliMsg468"); }
uint32_t PyCliMsg469(const void*, void*) { return Once("PyCliMsg469"); }
uint32_t PyCliMsg470(const void*, void*) { return Once("PyCliMsg470"); }
