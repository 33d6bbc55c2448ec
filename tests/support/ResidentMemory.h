// SPDX-License-Identifier: GPL-3.0-or-later
// The process's memory, as the system and the allocator count it.
#pragma once

#include <QtGlobal>

// Resident memory of this process now, and the most it has been since the last reset (or
// since it started); 0 where the system does not tell.
qint64 residentBytes();
qint64 peakResidentBytes();
void resetPeakResident();

// What the C library's allocator has handed out and not been given back, where it tells (the
// GNU C library); the resident memory elsewhere. Memory freed by one part of a process and
// taken again by another costs the system nothing new, so the resident memory does not show
// it; this does.
qint64 allocatedBytes();
