// DnArchive: the data archive beside the executable (Kv.dat), opened once for
// the whole process and counted by its users, made the default archive of
// the file layer; a progress window while the archive repairs itself on
// opening; and the import of the install discs' archives into it.
#pragma once

#include <cstdint>

#include "Host/HostWindow.h"

struct ExeFileArchive;

// Adds one reference in every case (balance each call with DnArchiveClose).
// With create 0 or the archive already open: 1. Otherwise opens the archive
// (10 attempts 500 ms apart); 1 on success, 0 after showing the error box.
uint32_t DnArchiveOpen(uint32_t create);
// Removes one reference; the last one commits and closes the archive.
void DnArchiveClose();
// Automatic commits on or off; pending changes are committed now either way.
void DnArchiveSetAutoCommit(uint32_t flag);
// The open archive's file object.
ExeFileArchive* DnArchiveGetFile();
// Copies the install discs' archives into the open archive, asking for each
// disc in turn: 1 when there was nothing to import or the import completed,
// 0 when the user closed the window.
uint32_t DnArchiveImport();

// ---- Tests ---------------------------------------------------------------------------------------

// Replaces the archive's path (null: beside the executable again).
void DnArchiveTestSetPath(const char16_t* path);
// The reference count.
uint32_t DnArchiveTestRefs();
// Makes the next count openings fail (as a folder the user may not write);
// returns how many injected failures were left.
uint32_t DnArchiveTestFailOpens(uint32_t count);
// Called at every repair progress report with bar 1's value, or with
// 0xFFFFFFFF when the window does not exist at that moment.
void DnArchiveTestOnRepair(void (*hook)(uint32_t current, uint32_t total, uint32_t bar));
// Called at every displayed import percent (bar 2's value).
void DnArchiveTestOnImport(void (*hook)(uint32_t percent));
// Called once the disc prompt for disc n is up, with the import window.
void DnArchiveTestOnPrompt(void (*hook)(uint32_t disc, HHostWnd wnd));
// Whether the repair window exists.
bool DnArchiveTestRepairWindow();
// The import bar's percent for a disc's copy progress (the window's rule).
uint32_t DnArchiveTestPercent(uint64_t earlier, uint64_t disc, uint64_t all, uint64_t copied, uint64_t total);
