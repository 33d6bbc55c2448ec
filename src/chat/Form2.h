// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window.
#pragma once

#include "chat/ContinuationRule.h"
#include "chat/MemoryBudget.h"
#include "chat/Protocol.h"
#include "chat/SentLines.h"
#include "platform/toolkit/Window.h"

#include <QString>

class Button;
class LogBox;
class Runtime;
class SocketEndpoint;
class TextBox;

// The chat window: the log of the conversation, the typing box, the send and logout buttons,
// the one socket endpoint, and the two nicknames.
class Form2 final : public Window {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form2)

public:
    Form2(const QString& setupNick, Runtime& runtime);

    // Adds a line at the end of the log and brings it into view.
    void AddToLog(const QString& Text);

    // What the setup window starts and ends a conversation with. A start listens on the port
    // or calls the address, and opens the log afresh with its first line; the end closes the
    // endpoint unless it is closed already, which besides a connection or listening abandons
    // a connection attempt, one that would otherwise bring a peer to a window nobody sees.
    void startServing(const QString& nick, int port);
    void startCalling(const QString& nick, const QString& address, int port);
    void endConversation();

    LogBox* const chathist;
    Button* const logout;
    Button* const send;
    TextBox* const msg;
    SocketEndpoint* const Winsock;

    QString MyNick;
    QString OUNick;

    // For the tests
    // What the peer may make the conversation hold; past it the conversation is ended.
    MemoryBudget memoryBudget = MemoryBudget::forThisMachine();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load(const QString& setupNick);
    void Form_Resize();
    void send_Click();
    void msg_KeyPress(int keyAscii);
    void msg_Paste(const QString& text, qsizetype length, bool& cancel);
    void Winsock_ConnectionRequest(long requestID);
    void Winsock_Connect();
    void Winsock_Close();
    void Winsock_Error(int number, const QString& description);
    void Winsock_DataArrival(qint64 bytesTotal);

    // The same for a line in two parts, the speaker's name and a peer's text read in place.
    void AddToLog(QStringView head, QStringView text);
    void startLog(const QString& firstLine);
    void announce();
    void takeDelivery();
    void endForLackOfMemory();
    void drawAttention();
    void tellWhatDidNotArrive();

    Runtime& m_runtime;
    // The kind of the last message from the peer, which a cut delivery continues.
    MessageKind m_lastKind = MessageKind::Unknown;
    // Which deliveries that are no message go on with the peer's last line.
    ContinuationRule m_continuation;
    // The user's lines of this conversation that may not have reached the peer yet.
    SentLines m_sentLines;
};
