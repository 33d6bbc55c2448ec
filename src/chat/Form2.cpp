// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window's handlers: connection events, receiving, sending, resizing, logout.
#include "chat/Form2.h"

#include "chat/ChatLayout.h"
#include "chat/Composer.h"
#include "chat/LogLines.h"
#include "chat/Protocol.h"
#include "chat/ReceiveRule.h"
#include "platform/endpoint/SocketEndpoint.h"
#include "platform/endpoint/SocketErrors.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"

#include <new>

namespace {

constexpr float designWidth = 7455;
constexpr float designHeight = 4860;
const QString defaultPeerNick = QStringLiteral("Default");

} // namespace

Form2::Form2(const QString& setupNick, Runtime& runtime)
    : Window(designWidth, designHeight, Frame::Sizable)
    , chathist(new LogBox({0, 360, 7455, 4215}, this))
    , logout(new Button(QStringLiteral("logout"), {0, 0, 855, 375}, this))
    , send(new Button(QStringLiteral("send"), {6480, 4560, 975, 255}, this))
    , msg(new TextBox(QString(), {0, 4560, 6495, 285}, this))
    , Winsock(new SocketEndpoint(this))
    , m_runtime(runtime) {
    setCaption(captions::plain());
    chathist->setAccessibleName(QStringLiteral("Conversation"));
    msg->setAccessibleName(QStringLiteral("Message"));
    setTabOrder(msg, send);
    setTabOrder(send, logout);
    setTabOrder(logout, chathist);
    msg->setFocus();

    connect(this, &Window::Resize, this, &Form2::Form_Resize);
    connect(send, &QPushButton::clicked, this, &Form2::send_Click);
    connect(msg, &TextBox::KeyPress, this, &Form2::msg_KeyPress);
    connect(Winsock, &SocketEndpoint::ConnectionRequest, this, &Form2::Winsock_ConnectionRequest);
    connect(Winsock, &SocketEndpoint::ConnectEvent, this, &Form2::Winsock_Connect);
    connect(Winsock, &SocketEndpoint::CloseEvent, this, &Form2::Winsock_Close);
    connect(Winsock, &SocketEndpoint::Error, this, &Form2::Winsock_Error);
    connect(Winsock, &SocketEndpoint::DataArrival, this, &Form2::Winsock_DataArrival);

    Form_Load(setupNick);
}

void Form2::AddToLog(const QString& Text) {
    AddToLog(Text, {});
}

void Form2::AddToLog(QStringView head, QStringView text) {
    // The break and the line go in as parts: a line from the peer can be a megabyte, and
    // joining them first copied all of it once more.
    chathist->appendText({u"\r\n", head, text});
    chathist->setSelStart(chathist->TextLength());
}

void Form2::Form_Load(const QString& setupNick) {
    MyNick = setupNick;
}

void Form2::Form_Resize() {
    const ChatLayout placed = fitChatWindow(
        {chathist->twipsRect(), logout->twipsRect(), send->twipsRect(), msg->twipsRect()},
        ScaleWidth(), ScaleHeight());
    send->setTwipsRect(placed.send);
    msg->setTwipsRect(placed.msg);
    chathist->setTwipsRect(placed.chathist);
}

void Form2::send_Click() {
    if (Winsock->State() != SocketEndpoint::Connected) {
        m_runtime.MsgBox(this, QStringLiteral("You are not connected."), QStringLiteral("Error"));
        return;
    }
    const QString typed = msg->Text();
    if (typed.isEmpty())
        return;
    const TypedLine line = takeApartTyped(typed);
    // What the endpoint refuses was not said: it is neither logged nor taken from the box, and
    // the endpoint's error tells why.
    if (!Winsock->SendData(buildMessage(line.kind, line.argument)))
        return;
    switch (line.kind) {
    case MessageKind::Rename:
        MyNick = line.argument;
        break;
    case MessageKind::Action:
        AddToLog(loglines::acted(MyNick, line.argument));
        break;
    default:
        AddToLog(loglines::said(MyNick, typed));
        break;
    }
    msg->setText(QString());
}

void Form2::msg_KeyPress(int keyAscii) {
    if (keyAscii == TextBox::enterKey)
        send_Click();
}

void Form2::Winsock_ConnectionRequest(long requestID) {
    Winsock->Close();
    Winsock->Accept(requestID);
    announce();
}

void Form2::Winsock_Connect() {
    announce();
}

// Both ends greet the same way once connected.
void Form2::announce() {
    OUNick = defaultPeerNick;
    Winsock->SendData(buildMessage(MessageKind::Announce, MyNick));
    AddToLog(loglines::connected());
}

// A line from the peer should not go unseen behind another window.
void Form2::drawAttention() {
    if (!isActiveWindow())
        m_runtime.RequestAttention(this);
}

void Form2::Winsock_Close() {
    AddToLog(loglines::disconnected());
    setCaption(captions::plain());
}

void Form2::Winsock_Error(int number, const QString& description) {
    // The line about memory that ran out may find none either: it is left out, and the log
    // so far kept.
    try {
        AddToLog(loglines::winsockError(number, description));
    } catch (const std::bad_alloc&) {
    }
}

void Form2::Winsock_DataArrival(qint64 /*bytesTotal*/) {
    // Memory running out while a delivery is taken in ends the conversation, not the program.
    try {
        takeDelivery();
    } catch (const std::bad_alloc&) {
        endForLackOfMemory();
    }
}

void Form2::takeDelivery() {
    QString delivery;
    Winsock->GetData(delivery);
    // A message too long for one delivery comes in parts; the later ones go on with its kind.
    const std::optional<MessageKind> continuing =
        Winsock->ContinuesLastDelivery() ? std::optional(m_lastKind) : std::nullopt;
    const Received received = receive(delivery, OUNick, continuing);
    m_lastKind = received.kind;
    if (received.line) {
        const qsizetype grown = chathist->TextLength() + LogText::lineBreak.size() +
                                received.line->head.size() + received.line->text.size();
        if (!memoryBudget.allowsLog(grown, SocketEndpoint::heldBytesBound())) {
            endForLackOfMemory();
            return;
        }
        AddToLog(received.line->head, received.line->text);
    }
    if (received.peerNick) {
        OUNick = *received.peerNick;
        setCaption(captions::namingPeer(OUNick));
    }
    if (received.attention)
        drawAttention();
}

// Nothing more of the peer's is taken: the connection is dropped with the endpoint's error for
// it, and the log stays as it was.
void Form2::endForLackOfMemory() {
    Winsock->CloseWithError(noBufferSpaceError());
}
