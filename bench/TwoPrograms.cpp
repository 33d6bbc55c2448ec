/*
 * Joins two chat programs in one process over loopback by filling in their setup forms and
 * clicking their buttons, then runs the event loop until each shows the other's nick.
 */
#include "TwoPrograms.h"

#include "Benchmarks.h"
#include "chat/Form2.h"
#include "platform/Button.h"
#include "platform/TextBox.h"

#include <QTcpServer>

void TwoPrograms::Program::send(const QString& line) {
    chat().msg->setText(line);
    chat().send->click();
}

bool TwoPrograms::start() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    // Port 0 let the system pick a free one; it is released for Red to listen on.
    probe.close();
    red.setup.txtnick->setText(QStringLiteral("Red"));
    red.setup.txtport->setText(port);
    red.setup.serve->click();
    blue.setup.txtnick->setText(QStringLiteral("Blue"));
    blue.setup.txtport->setText(port);
    blue.setup.txtip->setText(QStringLiteral("127.0.0.1"));
    blue.setup.connect_->click();
    return spinUntil(
        [this] { return red.chat().OUNick == u"Blue" && blue.chat().OUNick == u"Red"; });
}
