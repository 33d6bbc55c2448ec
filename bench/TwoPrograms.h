#pragma once

#include "platform/Runtime.h"
#include "setup/Form1.h"

class Form2;

// Two complete programs in this process, Red serving and Blue connecting over loopback.
struct TwoPrograms {
    struct Program {
        Runtime runtime;
        Form1 setup{runtime};
        Form2& chat() { return setup.chatWindow(); }
        // Types the line and presses send.
        void send(const QString& line);
    };

    Program red;
    Program blue;

    // Starts the conversation; true once each has the other's name.
    bool start();
};
