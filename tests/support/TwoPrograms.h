// SPDX-License-Identifier: GPL-3.0-or-later
// Two complete programs talking over loopback.
#pragma once

#include "TestProgram.h"

// Two complete programs in this process, Red serving and Blue connecting over loopback.
struct TwoPrograms {
    TestProgram red;
    TestProgram blue;

    // Starts the conversation; true once each has the other's name.
    bool start();
};
