// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the setup window, then the event loop.
#include "platform/toolkit/Runtime.h"
#include "setup/Form1.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cmath>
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
// a scaled one. Each is held as its bare pixels: the icon is taken in with no PNG to decode, and
// with none of the image format plugins that a reader of images loads first to ask each whether
// it reads the format, which made the icon a good part of the start. Kept as they are, not
// premultiplied, they reach the window's icon on X without going through premultiplied alpha
// and back, which is both work and a step off in some half-transparent pixels.
QIcon programIcon() {
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files)) {
        const QResource resource(file.filePath());
        const QByteArray pixels = resource.uncompressedData();
        // A square, four bytes a pixel.
        const int side = int(std::lround(std::sqrt(double(pixels.size()) / 4)));
        if (side <= 0 || qsizetype(side) * side * 4 != pixels.size())
            continue;
        QImage image(reinterpret_cast<const uchar*>(pixels.constData()), side, side, side * 4,
                     QImage::Format_RGBA8888);
        // Stored uncompressed, the pixels lie in the program for as long as it runs and are
        // used where they lie; unpacked, they are copied out of the buffer they were unpacked
        // into.
        if (resource.compressionAlgorithm() != QResource::NoCompression)
            image = image.copy();
        icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    }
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

    Runtime runtime;
    Form1 setup(runtime);
    // Qt sends a window the whole icon, every size of it, both when it makes the window on the
    // display with the program's icon and again with the window's own, which falls back to the
    // program's. Given as the setup window's own and made the program's only once that window
    // is made, it is sent once. The windows made later (the chat window, the message boxes)
    // take the program's.
    const QIcon icon = programIcon();
    setup.setWindowIcon(icon);
    setup.show();
    QApplication::setWindowIcon(icon);
    return QApplication::exec();
}
