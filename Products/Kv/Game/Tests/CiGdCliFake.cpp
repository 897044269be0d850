// The recording fakes of every cut-scene player and gadget client function
// that the stubs call (they replace the placeholders in this folder's
// tests). Each records "Name(arg,...)", reading the texts, data and records
// it was given, so a stub that hands over a wrong address or length shows.
#include "Products/Kv/Game/Tests/CliFakeLog.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/GdCli.h"

#include <initializer_list>

namespace {

// Turns each call that the stubs make into one line of text in the shared log, so a test can
// compare a whole call as a string. Each fake formats its numbers with N and its texts with
// CliFakeText, then Call joins the parts and records the line. Pointers are read during the call
// itself, so the log keeps contents and not addresses, and the fakes hold no state of their own.
std::string N(uint32_t value) { return std::to_string(value); }

void Call(const char* name, std::initializer_list<std::string> args)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const std::string& arg : args) {
        // The comma goes in front of every argument but the first, so an empty list gives "Name()"
        // and two values give "Name(7,9)".
        line += (first ? "" : ",") + arg;
        first = false;
    }
    CliFakeRecord(line + ")");
}

} // namespace

void CiCliAbort() { Call("CiCliAbort", {}); }
void CiCliUiEvent(uint32_t a, uint32_t b) { Call("CiCliUiEvent", {N(a), N(b)}); }
void CiCliPlayScene(uint32_t scene) { Call("CiCliPlayScene", {N(scene)}); }
void CiCliStart(uint32_t flag) { Call("CiCliStart", {N(flag)}); }
void CiCliBindCharacter(uint32_t tokenId, uint32_t agentId, const char16_t* name)
{
    Call("CiCliBindCharacter", {N(tokenId), N(agentId), CliFakeText(name)});
}
void CiCliBegin(uint32_t flag) { Call("CiCliBegin", {N(flag)}); }
void CiCliReceiveData(uint32_t length, const uint8_t* bytes)
{
    std::string list = "[";
    // Bytes are printed in decimal with a space between them: 1 and 255 give "[1 255]". A length
    // of 0 gives "[]" and never reads bytes.
    for (uint32_t k = 0; k < length; ++k)
        list += (k ? " " : "") + N(bytes[k]);
    Call("CiCliReceiveData", {N(length), list + "]"});
}
void CiCliRequestEnd() { Call("CiCliRequestEnd", {}); }

void GdCliSetEntry(uint32_t index, const GdCliEntryWords* words, const char16_t* name)
{
    std::string record = "[" + N(words->word0) + " " + N(words->entryFlags) + " " + N(words->word2);
    // The zero elements stay out of the line as long as they are 0. Any other value adds a note,
    // so the line no longer equals an expected call written without it.
    if (words->zero[0] != 0 || words->zero[1] != 0 || words->zero[2] != 0)
        record += " padding not zero";
    Call("GdCliSetEntry", {N(index), record + "]", CliFakeText(name)});
}
void GdCliSetNoAvatar(uint32_t index) { Call("GdCliSetNoAvatar", {N(index)}); }
void GdCliMsg255(uint32_t value, const char16_t* text) { Call("GdCliMsg255", {N(value), CliFakeText(text)}); }
// A null text is logged as null without quotes and an empty one as "", which lets a test tell "no
// text" from "empty text".
void GdCliMsg258(uint32_t value, const char16_t* text) { Call("GdCliMsg258", {N(value), CliFakeText(text)}); }
void GdCliMsg259(uint32_t agentId) { Call("GdCliMsg259", {N(agentId)}); }
void GdCliMsg260(uint32_t propKey, uint32_t sequence, uint32_t flags)
{
    Call("GdCliMsg260", {N(propKey), N(sequence), N(flags)});
}
void GdCliMsg261(uint32_t propKey, uint32_t colour) { Call("GdCliMsg261", {N(propKey), N(colour)}); }
void GdCliMsg262(uint32_t propKey, uint32_t value) { Call("GdCliMsg262", {N(propKey), N(value)}); }
void GdCliMsg263(uint32_t propKey, uint32_t maskA, uint32_t maskB)
{
    Call("GdCliMsg263", {N(propKey), N(maskA), N(maskB)});
}
void GdCliMsg264(uint32_t agentId, uint32_t colour) { Call("GdCliMsg264", {N(agentId), N(colour)}); }
void GdCliMsg265(uint32_t agentId, const char16_t* name) { Call("GdCliMsg265", {N(agentId), CliFakeText(name)}); }
void GdCliMsg266(uint32_t agentId, uint32_t value) { Call("GdCliMsg266", {N(agentId), N(value)}); }
void GdCliMsg267(uint32_t agentId, uint32_t flags) { Call("GdCliMsg267", {N(agentId), N(flags)}); }
