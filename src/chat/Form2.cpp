// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window: a conversation's start and end, connection events, receiving, sending, resizing.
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
#include "platform/toolkit/FocusRing.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"

#include <QShowEvent>

#include <chrono>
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
    new FocusRing(*this);

    connect(this, &Window::Resize, this, &Form2::Form_Resize);
    connect(send, &QPushButton::clicked, this, &Form2::send_Click);
    connect(msg, &TextBox::KeyPress, this, &Form2::msg_KeyPress);
    connect(msg, &TextBox::Paste, this, &Form2::msg_Paste);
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

// Each conversation starts with the focus where the user types, wherever it was when the
// window was last hidden; a window brought back from the taskbar keeps the focus it had.
void Form2::showEvent(QShowEvent* event) {
    Window::showEvent(event);
    if (!event->spontaneous())
        msg->setFocus();
}

void Form2::startServing(const QString& nick, int port) {
    MyNick = nick;
    Winsock->setLocalPort(port);
    Winsock->Listen();
    startLog(loglines::listening(port));
}

void Form2::startCalling(const QString& nick, const QString& address, int port) {
    MyNick = nick;
    Winsock->setRemoteHost(address);
    Winsock->setRemotePort(port);
    Winsock->Connect();
    startLog(loglines::connecting(address, port));
}

void Form2::startLog(const QString& firstLine) {
    chathist->setText(QString());
    AddToLog(firstLine);
}

void Form2::endConversation() {
    if (Winsock->State() != SocketEndpoint::Closed)
        Winsock->Close();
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
    // What is typed next goes into the box, also after a click on the button. Where it is the
    // window's focus already, asking again changes nothing, but in a window that is not the
    // active one it was paid for with every line.
    if (focusWidget() != msg)
        msg->setFocus();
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
    m_sentLines.sent(Winsock->BytesSent(), Winsock->BytesAcknowledged());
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

// A line that the endpoint would refuse even with nothing queued can never be sent: a paste
// that makes one is refused as its sending would be, before the box takes it in. Where only
// its length is known yet, a line is refused that is longer than the limit by more than a
// command's word at its start takes away: every character is at least a byte of UTF-8.
void Form2::msg_Paste(const QString& text, qsizetype length, bool& cancel) {
    constexpr qsizetype mostCommandTakes = 64;
    if (text.isNull()) {
        if (length - mostCommandTakes <= SocketEndpoint::sendQueueLimit)
            return;
    } else if (const TypedLine line = takeApartTyped(text);
               SocketEndpoint::fitsOneSend(buildMessage(line.kind, line.argument))) {
        return;
    }
    cancel = true;
    const SocketError error = noBufferSpaceError();
    AddToLog(loglines::winsockError(error.number, error.description));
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
    m_sentLines.clear();
    m_continuation.reset();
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
    tellWhatDidNotArrive();
    setCaption(captions::plain());
}

void Form2::Winsock_Error(int number, const QString& description) {
    // The line about memory that ran out may find none either: it is left out, and the log
    // so far kept.
    try {
        AddToLog(loglines::winsockError(number, description));
        tellWhatDidNotArrive();
    } catch (const std::bad_alloc&) {
    }
}

// A conversation that the network ended may leave lines in the log as said that never got
// there: the log says how many, once.
void Form2::tellWhatDidNotArrive() {
    const auto& progress = Winsock->EndingProgress();
    if (!progress)
        return;
    if (const auto line =
            m_sentLines.endingLine(progress->acknowledged, progress->handedOver, OUNick))
        AddToLog(*line);
    m_sentLines.clear();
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
    std::optional<MessageKind> continuing =
        Winsock->ContinuesLastDelivery() ? std::optional(m_lastKind) : std::nullopt;
    // The rest of a send that stalled comes as a delivery that is no message.
    const auto now = std::chrono::duration_cast<ContinuationRule::Time>(
        std::chrono::steady_clock::now().time_since_epoch());
    if (!continuing && kindOf(delivery) == MessageKind::Unknown)
        continuing = m_continuation.continues(delivery, now, Winsock->RoundTrip());
    const Received received = receive(delivery, OUNick, continuing);
    m_lastKind = received.kind;
    m_continuation.took(received.kind, now);
    if (received.line) {
        const qint64 grown =
            chathist->heldBytesWith({u"\r\n", received.line->head, received.line->text});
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

#include "moc_Form2.cpp"
