// MainCli: the client's start-up and shutdown. The process entry runs the
// client main (MainRun) on the process's main thread, hands the thread to
// the executive (ExeIoRun) until the last event context has ended, then runs
// the exit sequence (MainExit).
//
// The client main prepares logging and the crash dialog's texts, parses the
// switches, honours "exit" and "diag", checks the install location, takes a
// fixed authentication server from "authsrv", runs the download service's
// start-up check and creates the main event context with the init callback
// and the login record. The init callback, the first event of the main
// context, starts the downloader, the server sessions, the interface and
// sound; the quit handler shuts them down again.
#pragma once

#include <cstddef>
#include <cstdint>

struct EvtEvent;

// The login record handed to the main context as its init data (and so
// recorded with every session, its password blanked). Little-endian.
struct MainLoginRecord {
    uint32_t flags;                  // bit 0: unnamed switch slot 13, bit 1: slot 20
    uint32_t soundEax;               // preference flag SoundEax
    uint32_t soundOptimizeStereo;    // preference flag SoundOptimizeStereo
    char16_t account[256];           // switch "email", else preference text Email
    uint32_t modifiers;              // 1 when Alt, Ctrl and Shift were all held
    uint32_t postProcess;            // preference flag PostProcess
    uint32_t soundGlobalFocus;       // preference flag SoundGlobalFocus
    uint32_t soundHardware3d;        // preference flag SoundHardware3d
    char16_t password[256];          // switch "password" only
    char16_t character[20];          // switch "character", else preference text SecurityCharacterName
    uint32_t reflections;            // option Reflections
    uint32_t shadowQuality;          // option ShadowQuality
    uint32_t terrainQuality;         // option TerrainQuality
    uint32_t textureLod;             // value TextureLod
    uint32_t volMusic;               // value VolMusic
    uint32_t volBackground;          // value VolBackground
    uint32_t volDialog;              // value VolDialog
    uint32_t volEffect;              // value VolEffect
    uint32_t volUi;                  // value VolUi
    uint32_t soundQuality;           // value SoundQuality
};
static_assert(sizeof(MainLoginRecord) == 1132);
static_assert(offsetof(MainLoginRecord, account) == 12);
static_assert(offsetof(MainLoginRecord, modifiers) == 524);
static_assert(offsetof(MainLoginRecord, password) == 540);
static_assert(offsetof(MainLoginRecord, character) == 1052);
static_assert(offsetof(MainLoginRecord, reflections) == 1092);
static_assert(offsetof(MainLoginRecord, soundQuality) == 1128);

// The archive file of the composite-character data and of the two sound
// profiles the init callback names.
constexpr uint32_t MAIN_COMPOSITE_FILE_ID = 13290;
constexpr uint32_t MAIN_SOUND_CATEGORY_FILE_ID = 175192;
constexpr uint32_t MAIN_SOUND_REVERB_FILE_ID = 175191;
// Default port of a fixed authentication server.
constexpr uint32_t MAIN_AUTH_DEFAULT_PORT = 6112;
// The process's exit code after a command line with errors (the client does
// not start; the parser's messages say what was wrong).
constexpr int MAIN_EXIT_BAD_COMMAND_LINE = 2;
// The process's exit code after a start that could not go on: the recorded
// event file to play back cannot be played, or the start-up's download
// ended on a failure (the log says why).
constexpr int MAIN_EXIT_FAILED_START = 1;

// The client main (main thread, no property context): every start-up step
// up to the creation of the main context; every early end requests quit.
void MainRun();
// The exit sequence (main thread, after ExeIoRun): shuts the downloader down
// when it was started, writes the session's log lines to the standard error
// stream and closes the start-up log reader.
void MainExit();
// The code the process exits with: 0, MAIN_EXIT_BAD_COMMAND_LINE when
// MainRun refused the command line, or MAIN_EXIT_FAILED_START when the
// playback file was refused or the start-up's download failed.
int MainExitCode();

// Builds the login record from the switches, the preferences and the state
// of the Alt, Ctrl and Shift keys.
void MainBuildLoginRecord(MainLoginRecord* record);
// Takes the "authsrv" switch: a dotted address with an optional ":port"
// (default 6112) becomes the only authentication server (logged as
// "AuthSrv (%S)") and 1 is returned; otherwise the server is not given and
// the server list is left as it is (0). An empty switch does nothing (0).
uint32_t MainSetAuthServer();
// 1 when "authsrv" gave the authentication server.
uint32_t MainIsAuthServerGiven();
// Chooses the sound output device and values from the switches (nosound,
// mute, dsound, sndasio, sndwinmm, sndfastbuf, first that is set wins).
void MainSelectSoundDevice();

// The init callback: event 4 of the main context, data = the 16-byte
// time-sync header followed by the login record.
void MainInitCallback(const EvtEvent* event, const void* data);
// The quit handler (event 6): interface, agents, sessions, models, sound.
void MainQuitHandler(const EvtEvent* event, const void* data);
// The focus handlers (events 31 and 22): the sound module's focus word.
void MainFocusGained(const EvtEvent* event, const void* data);
void MainFocusLost(const EvtEvent* event, const void* data);

// Tests: forgets the module state (log reader closed, flags cleared).
void MainReset();
