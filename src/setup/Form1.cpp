// SPDX-License-Identifier: GPL-3.0-or-later
// The setup window's handlers: Serve, Connect, logout and the end of the program.
#include "setup/Form1.h"

#include "chat/Form2.h"
#include "chat/LogLines.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/FocusRing.h"
#include "platform/toolkit/Label.h"
#include "platform/toolkit/Runtime.h"
#include "platform/toolkit/TextBox.h"
#include "setup/PortText.h"

#include <QShowEvent>

#include <initializer_list>

namespace {

constexpr float designWidth = 2535;
constexpr float designHeight = 1725;
const QString errorTitle = QStringLiteral("Error");

// The first of the boxes that holds nothing at all, or null.
TextBox* firstEmpty(std::initializer_list<TextBox*> boxes) {
    for (TextBox* box : boxes)
        if (box->Text().isEmpty())
            return box;
    return nullptr;
}

} // namespace

Form1::Form1(Runtime& runtime)
    : Window(designWidth, designHeight, Frame::Fixed)
    , Label1(new Label(QStringLiteral("Enter name:"), {120, 120, 975, 255}, this))
    , txtnick(new TextBox(QString(), {1080, 120, 1335, 285}, this))
    , Label2(new Label(QStringLiteral("Port:"), {120, 480, 975, 255}, this))
    , txtport(new TextBox(QStringLiteral("8000"), {1080, 480, 1335, 285}, this))
    , txtip(new TextBox(QString(), {1080, 840, 1335, 285}, this))
    , Label3(new Label(QStringLiteral("IP:"), {120, 840, 975, 255}, this))
    , connect_(new Button(QStringLiteral("Connect"), {120, 1320, 975, 255}, this))
    , serve(new Button(QStringLiteral("Serve"), {1320, 1320, 975, 255}, this))
    , m_runtime(runtime) {
    setCaption(QStringLiteral("Tandavox"));
    Label1->setBuddy(txtnick);
    Label2->setBuddy(txtport);
    Label3->setBuddy(txtip);
    txtnick->setAccessibleName(Label1->text());
    txtport->setAccessibleName(Label2->text());
    txtip->setAccessibleName(Label3->text());
    setTabOrder(txtnick, txtport);
    setTabOrder(txtport, txtip);
    setTabOrder(txtip, connect_);
    setTabOrder(connect_, serve);
    txtnick->setFocus();
    new FocusRing(*this);

    connect(serve, &QPushButton::clicked, this, &Form1::serve_Click);
    connect(connect_, &QPushButton::clicked, this, &Form1::connect_Click);
    connect(this, &Window::Unload, this, &Form1::Form_Unload);
}

Form1::~Form1() = default;

Form2& Form1::chatWindow() {
    if (!m_chat) {
        m_chat = std::make_unique<Form2>(MyNick, m_runtime);
        connect(m_chat->logout, &QPushButton::clicked, this, &Form1::chat_logout_Click);
        connect(m_chat.get(), &Window::Unload, this, &Form1::chat_Unload);
    }
    return *m_chat;
}

void Form1::serve_Click() {
    if (TextBox* empty = firstEmpty({txtnick, txtport})) {
        refuse(QStringLiteral("Fill name and port to serve."), empty);
        return;
    }
    if (!takeSettings())
        return;
    Form2& chat = chatWindow();
    chat.startServing(MyNick, port);
    openChatWindow(chat);
}

void Form1::connect_Click() {
    if (TextBox* empty = firstEmpty({txtnick, txtport, txtip})) {
        refuse(QStringLiteral("Fill all boxes to connect."), empty);
        return;
    }
    if (!takeSettings())
        return;
    Form2& chat = chatWindow();
    chat.startCalling(MyNick, ip, port);
    openChatWindow(chat);
}

// Stores what the boxes hold, unless the port is no port a conversation can use.
bool Form1::takeSettings() {
    const std::optional<int> typedPort = portFromText(txtport->Text());
    if (!typedPort) {
        refuse(QStringLiteral("Port must be a number from 1 to 65535."), txtport);
        return false;
    }
    MyNick = txtnick->Text();
    port = *typedPort;
    ip = txtip->Text();
    return true;
}

// Once the box is closed, the user goes on in the box that needs mending, its text ready to be
// typed over.
void Form1::refuse(const QString& prompt, TextBox* wrong) {
    m_runtime.MsgBox(this, prompt, errorTitle);
    wrong->setFocus();
    wrong->selectAll();
}

// The window opens as at the start, with the focus in the name box rather than on the button
// pressed last; a window brought back from the taskbar keeps the focus it had.
void Form1::showEvent(QShowEvent* event) {
    Window::showEvent(event);
    if (!event->spontaneous())
        txtnick->setFocus();
}

void Form1::openChatWindow(Form2& chat) {
    hide();
    chat.show();
}

void Form1::chat_logout_Click() {
    m_chat->endConversation();
    m_chat->setCaption(captions::plain());
    m_chat->hide();
    show();
}

void Form1::chat_Unload() {
    m_chat->endConversation();
    m_runtime.End();
}

void Form1::Form_Unload() {
    // A chat window that was never opened has nothing to close.
    if (m_chat)
        m_chat->endConversation();
    m_runtime.End();
}

#include "moc_Form1.cpp"
