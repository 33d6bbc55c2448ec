// SPDX-License-Identifier: GPL-3.0-or-later
// LogCopy: the log's copied text, written out when a program asks for it.
#include "platform/logbox/LogCopy.h"

#include <QStringConverter>

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

const QString plainText = QStringLiteral("text/plain");

qsizetype carriageReturnIn(QLatin1StringView run, qsizetype from) {
    const auto* found = static_cast<const char*>(
        std::memchr(run.data() + from, '\r', std::size_t(run.size() - from)));
    return found ? found - run.data() : -1;
}

qsizetype carriageReturnIn(QStringView run, qsizetype from) {
    return run.indexOf(u'\r', from);
}

char16_t unitAt(QLatin1StringView run, qsizetype at) {
    return char16_t(static_cast<unsigned char>(run[at].toLatin1()));
}

char16_t unitAt(QStringView run, qsizetype at) {
    return run[at].unicode();
}

// Goes through the runs of the part with every CR LF, lone CR and lone LF as one LF: stretch
// is given what lies between the carriage returns, and lineFeed is called for each one that
// stands for a break. A pair can be split between two runs.
template <typename Stretch, typename LineFeed>
void forEachStretch(const LogText::Part& part, Stretch stretch, LineFeed lineFeed) {
    bool afterCarriageReturn = false;
    part.forEachRun([&](auto run) {
        qsizetype from = 0;
        if (afterCarriageReturn && !run.isEmpty() && unitAt(run, 0) == u'\n')
            from = 1;
        afterCarriageReturn = false;
        while (from < run.size()) {
            const qsizetype at = carriageReturnIn(run, from);
            const qsizetype end = at < 0 ? run.size() : at;
            if (end > from)
                stretch(run.sliced(from, end - from));
            if (at < 0)
                break;
            lineFeed();
            from = at + 1;
            if (from == run.size())
                afterCarriageReturn = true;
            else if (unitAt(run, from) == u'\n')
                ++from;
        }
    });
}

bool isAscii(QLatin1StringView run) {
    for (const char c : run) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

LogCopy::LogCopy(LogText::Part part)
    : m_part(std::move(part)) {
}

QStringList LogCopy::formats() const {
    return {plainText};
}

bool LogCopy::hasFormat(const QString& mimeType) const {
    return mimeType == plainText;
}

QString LogCopy::copiedText() const {
    QString text;
    text.reserve(m_part.size());
    forEachStretch(
        m_part, [&text](auto stretch) { text.append(stretch); }, [&text] { text.append(u'\n'); });
    return text;
}

QByteArray LogCopy::copiedUtf8() const {
    QByteArray bytes;
    bytes.reserve(m_part.size());
    QStringEncoder utf8(QStringConverter::Utf8);
    const auto add = [&](auto stretch) {
        if constexpr (std::is_same_v<decltype(stretch), QLatin1StringView>) {
            // Most of a log is ASCII, which UTF-8 keeps byte for byte.
            if (isAscii(stretch)) {
                bytes.append(stretch.data(), stretch.size());
                return;
            }
            bytes.append(QString(stretch).toUtf8());
        } else {
            bytes.append(utf8.encode(stretch));
        }
    };
    forEachStretch(m_part, add, [&bytes] { bytes.append('\n'); });
    return bytes;
}

QVariant LogCopy::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != plainText)
        return {};
    // The clipboard of X asks for bytes: written as UTF-8 at once, the text takes no UTF-16
    // copy of twice its size on the way.
    if (type.id() == QMetaType::QByteArray)
        return copiedUtf8();
    return copiedText();
}
