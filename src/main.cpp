// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the setup window, then the event loop.
#include "platform/toolkit/Runtime.h"
#include "setup/Form1.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Without a display Qt would abort with a long message; say it in one line instead.
bool hasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

// Every size made from the drawing, so that each place picks the one that fits it rather than
// a scaled one.
QIcon programIcon() {
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    return icon;
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    // The installer and the uninstaller look for this name to know that Tandavox runs, and
    // wait until it is closed before they replace or remove its files. It is held until the
    // process ends; Windows then closes it.
    CreateMutexW(nullptr, FALSE, L"Global\\org.tandavox.Tandavox.running");
#endif
    if (!hasDisplay()) {
        std::fputs("tandavox: no display to show its windows on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandavox"));
    QApplication::setApplicationVersion(QStringLiteral(TANDAVOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TANDAVOX_APP_ID));
    QApplication::setWindowIcon(programIcon());

    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    return QApplication::exec();
}
