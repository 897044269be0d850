// WinE2E: the end-to-end fixture of the game windows (the character, item
// and vendor windows and the world windows), on the front end's harness
// (UiE2E: the real engine, the Direct3D 9 back end on the Host's headless
// device, the real text system, an archive packed by Tools/UiPack.py) with
// the real game-state modules, entered by the real game session on
// game_server.py (StateE2EServers: Send, Expect, Barrier).
//
// How a case is written:
//   - StartInGame(PackArchive(key, strings, forms, art)) opens its own
//     writable copy of the archive, makes the test root frame and enters
//     the game; servers->Send(...) then feeds the game state and
//     servers->Barrier() waits until it was handled.
//   - OpenWindow(row, parameter) opens a window as its registry row says
//     (procedure, style, form, dialog flags) under the test root, with the
//     parameter as its create parameter.
//   - Input only through the Host: Hover(frame), Click(x, y), Key(vk).
//   - Seconds(s) moves the Host's manual clock, one drawn frame per quarter
//     second; Capture(name) takes the next frame as a PNG, read by a numpy
//     model in the case's folder (RunPython).
//   - StoreFile(id, bytes) writes a file into the archive, as the download
//     manager does when it arrives; StorePictureModels(art) the model files
//     whose interface pictures an art.json file describes.
//   - The calls into areas not built yet are recording fakes (WinE2EFakes.h).
// The random generator is seeded with a fixed value when the root is made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"

// A window registry row, as far as opening the window goes.
struct WinE2ERow {
    const char16_t* form;      // layout form name, or null
    FrProc proc;               // the window's procedure
    uint32_t dialogFlags;      // 0: no dialog procedure is pushed
    uint32_t style;            // frame style
};

class WinE2E : public UiE2E {
public:
    // An explored-cell mask as rows of '#' (explored) and '.', all of one width.
    using MapMask = std::vector<std::string>;
    static std::string MapMaskJson(const MapMask& m);
    static constexpr uint32_t kRandomSeed = 0x5EED0C01;
    static constexpr int32_t kFirstWindowId = 17;

protected:
    void TearDown() override;

    // The harness on a writable copy of the archive, the test root, the game entered.
    void StartInGame(const std::string& archive);
    // A window as its registry row says, child kFirstWindowId + n of the root.
    HFrame OpenWindow(const WinE2ERow& row, uintptr_t parameter);
    HFrame Root() const;
    HFrame Child(HFrame parent, int32_t id) const;

    // Moves the manual clock by about seconds, a drawn frame every quarter second.
    void Seconds(float seconds);
    // The pointer moved over the centre of a frame, through the Host.
    void Hover(HFrame frame);
    // A double click at the centre of a frame, through the Host: the pointer
    // moved there, a frame drawn, a click, a frame drawn, the second press
    // marked as a double click and its release. No frame is drawn after it.
    void DoubleClick(HFrame frame);
    // A frame's outer rectangle in window pixels {x0, y0, x1, y1} (y down, end exclusive).
    std::array<int, 4> PixelRect(HFrame frame) const;
    // Writes a stream of a file (stream 0 by default) into the archive.
    void StoreFile(uint32_t id, const std::vector<uint8_t>& bytes, uint32_t stream = 0);
    // Stores every file of a folder named <file id>.<stream>.
    void StoreFolder(const std::string& folder);
    // Stores the model files Tools/MdlWrite.py makes of an art.json file's
    // pictures (each picture a model file's interface picture, streams 1 and 2).
    void StorePictureModels(const std::string& artJson);
    // Captures the next frame as name (Capture) and reads it with model
    // until passed(model's lines) holds, at most tries captures with
    // `between` frames drawn after each that did not pass: pictures, art and
    // texts arrive on later frames. The model's last lines.
    static bool NoFail(const std::string& lines);        // no "FAIL" in the lines
    static bool NoFailOrBad(const std::string& lines);   // neither "FAIL" nor "BAD"
    std::string CaptureUntil(const std::string& name, const std::function<std::string(const std::string& png)>& model,
                             const std::function<bool(const std::string& lines)>& passed = NoFail, int tries = 60,
                             uint32_t between = 4);
    // The text a text control shows (get: CTL_TEXT_MSG_GET_DISPLAY, or
    // CTL_TEXTML_MSG_GET_DISPLAY for a multi-line text), up to its 0, each
    // unit as one char (the cases' texts are ASCII); empty without a text.
    std::string Display(HFrame text, uint32_t get) const;
    std::string Display(HFrame text) const;
    // The own player's party on a map, as the game server announces it: the
    // map of an instance type (395, the own player on it), the party begun
    // (451) with the own player in it (444) and whatever members() sends
    // (given the party's number as text), committed (452), then named the
    // own party, the own player leading it (419), unless named is false.
    void SendOwnParty(uint32_t player, uint32_t party, uint32_t map, uint32_t instanceType = 0,
                      const std::function<void(const std::string& party)>& members = {}, bool named = true);
    // Runs a python script with input; its standard output.
    static std::string RunPython(const std::string& script, const std::string& input);
    // Sends a mask as the game server does: 127 {width, height, size}, then
    // 126 with the blob (encoded by the state tests' map_mask_codec.py) in
    // pieces of at most 64 words; waits until the game state handled it.
    void SendMapMask(const MapMask& m);
    // The explored cells the character client holds, as rows.
    MapMask HeldMapMask();
    // A game text as game_server.py takes it: a JSON string of its 16-bit units.
    static std::string JsonText(const uint16_t* words);
    // The own character object, made as the character client makes it when
    // the world's agents arrive (the fixture loads no world): the requests
    // that need a standing own character can then be sent.
    void MakeOwnCharacter(uint32_t player, uint32_t agent);

    std::unique_ptr<StateE2EServers> servers;
    int32_t windows = 0;
};
