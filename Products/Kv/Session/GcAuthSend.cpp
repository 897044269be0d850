// GcAuth: the senders of the account request messages (see GcAuth.h).
#include "Products/Kv/Session/GcAuth.h"

#include "Base/rtl/Ed.h"

#include <cstddef>
#include <cstdint>

namespace {

// Turns typed arguments into account request messages. Each sender builds a braced list whose
// first slot is the message code and whose other slots are the fields in order, and Send passes it
// to GcAuthSend with the slot count deduced from the list. Texts and byte blocks travel as
// addresses, so a caller's buffers must stay valid at least until the call returns. The senders
// keep no state and return nothing.
template <std::size_t N>
void Send(const uintptr_t (&slots)[N])
{
    // N includes the code slot: {14, status} is sent as 2 slots.
    GcAuthSend(slots, uint32_t(N));
}

uintptr_t Ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}   // namespace

void GcAuthSendDeleteCharacter(uint32_t transactionId, const char16_t* name) { Send({7, transactionId, Ptr(name)}); }

void GcAuthSendStoreSummary(uint32_t transactionId, const char16_t* name, uint32_t size, const void* data)
{
    // The size slot goes ahead of the data pointer; a summary of 64 bytes passes, 65 asserts.
    ED_ASSERT(size <= 64);
    Send({9, transactionId, Ptr(name), size, Ptr(data)});
}

void GcAuthSendPlayCharacter(uint32_t transactionId, const char16_t* name) { Send({10, transactionId, Ptr(name)}); }

void GcAuthSendDistrictCounts(uint32_t transactionId, uint32_t first, uint32_t second, uint32_t third)
{
    Send({11, transactionId, first, second, third});
}

void GcAuthSendSetFriend(uint32_t transactionId, uint32_t kind, const char16_t* name)
{
    Send({12, transactionId, kind, Ptr(name)});
}

void GcAuthSendOnlineStatus(uint32_t status) { Send({14, status}); }

void GcAuthSendCannedText(const char16_t* text) { Send({17, Ptr(text)}); }

void GcAuthSendValidation(uint32_t transactionId) { Send({23, transactionId}); }

void GcAuthSendPasswordReset(uint32_t transactionId, const char16_t* name) { Send({24, transactionId, Ptr(name)}); }

void GcAuthSendSetFriendAlias(uint32_t transactionId, uint32_t kind, const char16_t* alias, const char16_t* name)
{
    Send({26, transactionId, kind, Ptr(alias), Ptr(name)});
}

void GcAuthSendPreferencePiece(uint32_t transactionId, uint32_t size, const void* data)
{
    // One piece carries at most 512 bytes.
    ED_ASSERT(size <= 512);
    Send({32, transactionId, size, Ptr(data)});
}

void GcAuthSendPreferenceSize(uint32_t transactionId, uint32_t size) { Send({33, transactionId, size}); }

void GcAuthSendGetPostalAddress(uint32_t transactionId) { Send({34, transactionId}); }

void GcAuthSendTravelBlock(uint32_t transactionId, uint32_t kind, uint32_t value1, uint32_t value2,
                           uint32_t territory, const uint8_t block[16])
{
    // The block goes as a bare address with no size slot, so the caller must supply all 16 bytes;
    // the array bound in the parameter is not enforced by the compiler.
    Send({37, transactionId, kind, value1, value2, territory, Ptr(block)});
}

// Only the low byte is sent: 0x101 goes out as 1. No transaction id accompanies the answer.
void GcAuthSendAgreementAnswer(uint32_t answer) { Send({38, answer & 0xFFu}); }

void GcAuthSendSetPostalAddress(uint32_t transactionId, const char16_t* const texts[7])
{
    // All seven entries are read, so a shorter array would be overrun; with the code and the
    // transaction id this makes 9 slots.
    Send({40, transactionId, Ptr(texts[0]), Ptr(texts[1]), Ptr(texts[2]), Ptr(texts[3]), Ptr(texts[4]),
          Ptr(texts[5]), Ptr(texts[6])});
}

void GcAuthSendTravel(uint32_t transactionId, uint32_t kind, uint32_t value1, uint32_t value2, uint32_t territory,
                      uint32_t value3)
{
    Send({41, transactionId, kind, value1, value2, territory, value3});
}

void GcAuthSendRenameCharacter(uint32_t transactionId, const char16_t* oldName, const char16_t* newName)
{
    Send({42, transactionId, Ptr(oldName), Ptr(newName)});
}

void GcAuthSendMatrixAnswer(uint32_t transactionId, const char16_t* answer)
{
    Send({50, transactionId, Ptr(answer)});
}

void GcAuthSendOnlineStatusQuery(uint32_t transactionId) { Send({53, transactionId}); }

void GcAuthSendTokenLogin(uint32_t transactionId, const uint8_t user[16], const uint8_t token[16],
                          const char16_t* character, const char16_t* securityCode)
{
    Send({56, transactionId, Ptr(user), Ptr(token), Ptr(character), Ptr(securityCode)});
}
