// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Resident memory of this process now, and the most it has been since the last reset (or
// since it started); 0 where the system does not tell.
qint64 residentBytes();
qint64 peakResidentBytes();
void resetPeakResident();
