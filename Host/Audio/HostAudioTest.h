// HostAudioTest: the sound output's switches for tests, and a WAV writer.
//
// Tests never touch a sound card, a sound server or the user's OpenAL
// configuration: once either switch below is set (before the process's first
// OpenAL use), the Host configures OpenAL through the environment it
// controls (its own configuration file, no back ends but the null one).
// Rendering then follows the Host clock, so under the manual clock a test
// advances time and reads exactly the frames that time produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes the next opens use OpenAL's loopback device at 44,100 Hz stereo
// float, keeping every rendered frame as 16-bit PCM (rounded, saturated) for
// HostAudioTestTakeCapture. Set before the open.
void HostAudioTestUseLoopback(bool on);
// Makes the next opens find no sound device: the silent output, as on a
// machine without one (output discarded, one log line). Set before the open.
void HostAudioTestFailDeviceOpen(bool on);
// Renders every frame up to the Host clock's now (each output call does this
// first; a test calls it before reading the capture).
void HostAudioTestRender();
// Frames rendered since the output was opened (or lost).
uint64_t HostAudioTestFramesRendered();
// Takes the frames captured since the last take (interleaved left, right),
// after rendering up to now. Empty without capture.
std::vector<int16_t> HostAudioTestTakeCapture();
// Reports the output's device as disconnected, as OpenAL does when a sound
// card goes away: the output goes on into nothing (capture stops).
void HostAudioTestLoseDevice();
// The output's log lines since the last clear ("text\n" each), and clearing.
std::string HostAudioTestLogText();
void HostAudioTestClearLog();

// Writes a 16-bit PCM WAV file (RIFF, fmt, data) of interleaved samples.
// False when the file cannot be written.
bool HostAudioWriteWav(const char* path, const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate);
