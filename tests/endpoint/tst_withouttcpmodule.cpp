// SPDX-License-Identifier: GPL-3.0-or-later
// Built into a folder of its own, where no TCP module lies beside it: the endpoint then has no
// sockets to work with, and says so instead of failing in silence.
#include "platform/endpoint/SocketEndpoint.h"

#include <QSignalSpy>
#include <QTest>

class tst_WithoutTcpModule : public QObject {
    Q_OBJECT

private slots:
    void endpointReportsTheMissingNetwork_data();
    void endpointReportsTheMissingNetwork();
};

void tst_WithoutTcpModule::endpointReportsTheMissingNetwork_data() {
    QTest::addColumn<bool>("listen");
    QTest::newRow("listen") << true;
    QTest::newRow("connect") << false;
}

void tst_WithoutTcpModule::endpointReportsTheMissingNetwork() {
    QFETCH(bool, listen);
    SocketEndpoint endpoint(nullptr);
    QSignalSpy errors(&endpoint, &SocketEndpoint::Error);
    if (listen) {
        endpoint.setLocalPort(0);
        endpoint.Listen();
    } else {
        endpoint.setRemoteHost(QStringLiteral("127.0.0.1"));
        endpoint.setRemotePort(8000);
        endpoint.Connect();
    }
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toInt(), 10091);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("Network subsystem is unavailable"));
    QCOMPARE(endpoint.State(), SocketEndpoint::InError);
    // It can be asked again, and closed, as after any failure.
    endpoint.Close();
    QCOMPARE(endpoint.State(), SocketEndpoint::Closed);
}

QTEST_GUILESS_MAIN(tst_WithoutTcpModule)
#include "tst_withouttcpmodule.moc"
