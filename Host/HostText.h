// Text services and the system's identity as text. Stands for
// MultiByteToWideChar / WideCharToMultiByte, GetACP, IsValidCodePage,
// GetVersion, GetUserDefaultLangID, GetLocaleInfo(LOCALE_IDEFAULTCOUNTRY),
// FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM) and GetCommandLineW /
// GetCommandLineA.
//
// The system's ANSI code page, the user's language and country and the
// Windows version word are settings of this process (defaults: code page
// 1252, English (United States), Windows NT 6.1), so that every branch of a
// caller can be taken, the Windows 9x one included: with the 9x version word
// (top bit set) the wide calls of the Host's file and registry services fail
// with HOST_ERROR_CALL_NOT_IMPLEMENTED and HostGetCommandLineW gives empty
// text, as on those systems.
//
// Differences from Windows: the conversions follow the OS layer's length
// rules rather than the raw Windows ones (below); characters a code page
// lacks become '?' without best-fit mappings; undecodable bytes of the
// double-byte code pages become U+FFFD. The message texts are this Host's
// own English texts for the codes the Host sets.
#pragma once

#include "Host/HostTypes.h"

// Code pages the conversions understand.
enum : uint32_t {
    HOST_CP_ACP = 0,          // the ANSI code page setting
    HOST_CP_932 = 932,        // Japanese (Shift JIS)
    HOST_CP_936 = 936,        // simplified Chinese (GBK)
    HOST_CP_949 = 949,        // Korean (unified Hangul)
    HOST_CP_950 = 950,        // traditional Chinese (Big5)
    HOST_CP_1250 = 1250,      // central European
    HOST_CP_1251 = 1251,      // Cyrillic
    HOST_CP_1252 = 1252,      // western European
    HOST_CP_UTF8 = 65001,
};

// Error codes of this service beyond HostTypes.h.
enum : uint32_t {
    HOST_ERROR_CALL_NOT_IMPLEMENTED = 120,   // a wide call under the 9x version word
};

// Windows NT 6.1 build 7601: the default version word.
constexpr uint32_t HOST_VERSION_DEFAULT = 0x1DB10106u;
// Windows 98 (4.10): a version word of the 9x family (top bit set).
constexpr uint32_t HOST_VERSION_WIN98 = 0xC0000A04u;
// English (United States): the default user language.
constexpr uint16_t HOST_LANG_DEFAULT = 0x0409;

// ---- Settings (any thread; tests and start-up change them) -----------------------

// GetACP: the ANSI code page (1252 unless set).
uint32_t HostGetAcp();
// Makes codePage the ANSI code page; false (and no change) for a code page
// the conversions do not understand or HOST_CP_ACP.
bool HostSetAcp(uint32_t codePage);
// IsValidCodePage: whether the conversions understand codePage (0 excluded).
bool HostIsValidCodePage(uint32_t codePage);
// GetVersion: the version word (low byte major, next byte minor, high word
// the build; top bit set for Windows 95, 98 and Me).
uint32_t HostGetVersion();
void HostSetVersion(uint32_t versionWord);
// Whether the version word is one of the 9x family.
bool HostIsWin9x();
// GetUserDefaultLangID: primary language in the low 10 bits, sub-language above.
uint16_t HostGetUserDefaultLangId();
// GetLocaleInfoA(LOCALE_IDEFAULTCOUNTRY): the country code of the user's
// locale as decimal text into size bytes; the characters written with the
// terminator, or 0 (HOST_ERROR_INSUFFICIENT_BUFFER) when it does not fit.
uint32_t HostGetLocaleCountry(char* out, uint32_t size);
// Sets the user's language and country (e.g. 0x0412 and 82 for Korean).
void HostSetUserLocale(uint16_t langId, uint32_t country);

// ---- Conversions ---------------------------------------------------------------------

// Wide text (read up to its terminator; null is empty) into dst of n bytes
// in codePage. n = 0 writes nothing and returns the length the conversion
// needs without the terminator. Otherwise the text is written and
// terminated and its length without the terminator returned; text that does
// not fit is cut after the last whole character that fits in n - 1 bytes. A
// code page the Host lacks (or n < 0) converts nothing: 0, dst emptied when
// n > 0 (HOST_ERROR_INVALID_PARAMETER). Never allocates for UTF-8 and 1252;
// another code page opens its converter once, on first use. Thread-safe.
int32_t HostTextToNarrow(char* dst, int32_t n, const char16_t* src, uint32_t codePage);
// Narrow text in codePage into dst of n wide characters, with the same rules
// (a surrogate pair is never split).
int32_t HostTextToWide(char16_t* dst, int32_t n, const char* src, uint32_t codePage);

// ---- Message texts and the command line ----------------------------------------------

// FormatMessageA(FROM_SYSTEM) for an error code: the text in the ANSI code
// page, ending with a line break, into size bytes; returns its length
// without the terminator. 0 (out emptied when size > 0) for a code without
// text or a text that does not fit (HOST_ERROR_INSUFFICIENT_BUFFER).
uint32_t HostFormatMessageA(uint32_t error, char* out, uint32_t size);
// GetCommandLineW: the process's command line, its arguments quoted as the
// C run-time of Windows reads them back; valid for the process's life.
// Empty text under the 9x version word.
const char16_t* HostGetCommandLineW();
// GetCommandLineA: the same in the ANSI code page; valid for the process's life.
const char* HostGetCommandLineA();
// The environment variable that names the descriptor of an inherited secret.
#define HOST_SECRET_FD_VARIABLE "KV_SECRET_FD"
// The process's secret argument (the password of its command line): every
// argument equal to value is overwritten with '*' in the process's own
// argument area (what /proc/<pid>/cmdline and the process list show) and in
// the texts HostGetCommandLineW/A give; a copy is kept for
// HostCreateProcessWithSecret. Null or empty wipes the kept copy. Start-up
// thread. (Windows has no counterpart: its process list shows no command
// lines to other users.)
void HostSecretArgumentSet(const char16_t* value);
// The kept secret argument, "" when none (valid until the next set).
const char16_t* HostSecretArgument();
// The secret a parent passed with HostCreateProcessWithSecret, read once
// from the inherited pipe into out (n characters, terminated; n > 0); the
// pipe is closed and its variable removed. 0 when there was none.
uint32_t HostTakeInheritedSecret(char16_t* out, uint32_t n);
