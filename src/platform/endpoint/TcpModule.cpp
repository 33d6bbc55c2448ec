// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/endpoint/TcpModule.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace tcp {

namespace {

// Where the module may be: beside the program (a build, Windows) and where an installed program
// has it, both found from the program's own folder, never from anywhere another user could
// write.
QStringList moduleFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program, program + u'/' + QStringLiteral(TANDAVOX_MODULE_DIR_FROM_PROGRAM)};
}

std::optional<Module> load() {
    QStringList tried;
    for (const QString& folder : moduleFolders()) {
        QLibrary library(folder + QStringLiteral("/tandavox-tcp"));
        if (!library.load()) {
            tried.append(library.errorString());
            continue;
        }
        Module found;
        found.newServer =
            reinterpret_cast<Server* (*)(QObject*)>(library.resolve("tandavox_tcp_new_server"));
        found.newSocket =
            reinterpret_cast<Socket* (*)(QObject*)>(library.resolve("tandavox_tcp_new_socket"));
        if (found.newServer && found.newSocket)
            return found; // it stays loaded for the rest of the program
        tried.append(library.fileName() + QStringLiteral(": not Tandavox's TCP module"));
        library.unload();
    }
    qWarning("tandavox: no TCP module to load (%s)", qPrintable(tried.join(u"; ")));
    return std::nullopt;
}

} // namespace

const Module* module() {
    static const std::optional<Module> loaded = load();
    return loaded ? &*loaded : nullptr;
}

} // namespace tcp
