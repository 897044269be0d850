// The transport's failure record and the transport's own logging.
//
// StsError is the failure value of the whole message transport and the root
// element of every error reply. The error line and the message error write
// the transport's troubles to the log without flooding it: each keeps the
// hashes of the last four distinct reports and prints at most one report a
// minute (the millisecond clock); a report raised while another thread is
// logging is dropped, never waited for. A message error also dumps the
// offending message to "StsInetSocket_<hash>_{<n>}.log" in the folder of the
// process's executable, created readable by the user only; the bodies of
// credential messages ("Auth", "Auth2f") are left out of the dump.
#pragma once

#include <cstdarg>
#include <cstdint>

class CInetMsg;

namespace RapidXml {
class CXElem;
class CXBuilderBase;
}   // namespace RapidXml

// Modules that raise transport errors.
constexpr uint32_t STS_MODULE_INET_SOCKET = 9001;
constexpr uint32_t STS_MODULE_INET_LISTEN = 9005;

// Codes of the transport.
enum : uint32_t {
    STS_ERROR_SUCCESS = 0,
    STS_ERROR_BAD_REPLY = 4,
    STS_ERROR_PROTOCOL = 10,
    STS_ERROR_TIMEOUT = 42,
    STS_ERROR_REFUSED = 48,
    STS_ERROR_INTERMEDIATE = 0xFFFFFFFFu,
};

// Characters of a formatted report text, terminator included.
constexpr uint32_t STS_ERROR_TEXT_CHARS = 1024;

// A transport failure. The text is not owned: a constant, a caller's buffer
// that outlives the record's use, or a place in a parsed XML document.
struct StsError {
    uint32_t code;
    uint32_t server;
    uint32_t module;
    uint32_t line;
    const char* text;
};

// A record of the code alone (other numbers 0, no text).
StsError StsErrorFromCode(uint32_t code);
// Reads the attributes "code", "server", "module", "line" (0 when absent)
// and "text" (null when absent; it points into elem's document). True.
bool StsErrorRead(StsError* error, const RapidXml::CXElem* elem);
// Writes the element "Error" with the numbers that are not 0 and the text
// when it is not null.
void StsErrorWrite(const StsError& error, RapidXml::CXBuilderBase* builder);

// The error line: logs "code (server:module:line): text" at severity unless
// another thread is logging, the line is among the last four distinct ones,
// or a line was printed in the last minute. A format (may be null) gives the
// text in place of the record's.
void StsErrorLog(int severity, const StsError& error, const char* format, ...);
void StsErrorLogV(int severity, const StsError& error, const char* format, va_list args);

// The message error: the same text rule (a null text becomes "(null)"),
// then the message's dump and its log line unless another thread is
// reporting, the (protocol, command, line) key is among the last four, or
// (outside test programs: program number modulo 100 not 2) a dump was
// written in the last minute. msg is not changed.
void StsMsgError(CInetMsg* msg, const StsError& error, const char* format, ...);
void StsMsgErrorV(CInetMsg* msg, const StsError& error, const char* format, va_list args);

// Tests: clears both rings, the times and the dump counter as at load.
void StsErrorResetForTests();
