// SPDX-License-Identifier: GPL-3.0-or-later
// LogCopy: what a copy of the log puts on the clipboard, put together only when it is asked for.
#pragma once

#include "platform/logbox/LogText.h"

#include <QMimeData>

// Plain text taken from the log at the moment of the copy, held as the log holds it. Copying
// all of a log of ten million lines put together 400 million characters, and took 15 s and
// 3 GB before the window answered again; this takes the part in a few milliseconds, and the
// text is written out only when a program, this one or another, asks for it, in the form it
// asks for. What is added to the log later, or the log being emptied, changes nothing here.
//
// Every line break is one LF, as Qt's own text boxes copy: the platform's clipboard writes
// them as that system does, CR LF on Windows. Asked in the typing box's own format, it tells
// the least length of its text without writing it out, which is all a paste over the send
// limit needs to be refused; only this program asks, for other programs are not offered it.
class LogCopy final : public QMimeData {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogCopy)

public:
    explicit LogCopy(LogText::Part part);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The text as it is handed out, and the same in UTF-8, each written out anew.
    QString copiedText() const;
    // The least length copiedText() can have, told without writing it out: every line break
    // of the log is one character of it or two.
    qsizetype leastLength() const { return m_part.size() - m_part.mostBreaks(); }
    QByteArray copiedUtf8() const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    LogText::Part m_part;
};
