// SPDX-License-Identifier: GPL-3.0-or-later
// The setup window.
#pragma once

#include "platform/toolkit/Window.h"

#include <QString>

#include <memory>

class Button;
class Form2;
class Label;
class Runtime;
class TextBox;

// The setup window: the program opens with it and comes back to it after every logout. It
// starts conversations, owns the chat window, and ends the program when either window closes.
class Form1 final : public Window {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form1)

public:
    explicit Form1(Runtime& runtime);
    ~Form1() override;

    Label* const Label1;
    TextBox* const txtnick;
    Label* const Label2;
    TextBox* const txtport;
    TextBox* const txtip;
    Label* const Label3;
    // "connect" would hide QObject::connect inside the class.
    Button* const connect_;
    Button* const serve;

    QString MyNick;
    // Wider than 16 bits, so that every TCP port fits.
    int port = 0;
    QString ip;

    // For the tests
    // The chat window, created and loaded the first time it is asked for.
    Form2& chatWindow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void serve_Click();
    void connect_Click();
    void Form_Unload();
    void chat_logout_Click();
    void chat_Unload();

    bool takeSettings();
    void refuse(const QString& prompt, TextBox* wrong);
    void openChatWindow(Form2& chat);

    Runtime& m_runtime;
    // A window of its own, not a child of this one, so it is held here rather than by Qt.
    std::unique_ptr<Form2> m_chat;
};
