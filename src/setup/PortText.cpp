// SPDX-License-Identifier: GPL-3.0-or-later
// The port a start uses, read from the port box's text.
#include "setup/PortText.h"

#include <QString>

#include <charconv>
#include <cmath>

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

double leadingNumber(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype digitsStart = i;
    bool wholeIsZero = true;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        if (text[i] != u'0')
            wholeIsZero = false;
    }
    bool anyDigit = i > digitsStart;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        anyDigit = anyDigit || i > fractionStart;
    }
    if (!anyDigit)
        return 0;
    // Read with "." as the decimal point whatever the user's language: strtod follows the C
    // library's number locale, which the application object takes from the user's, and under
    // de_DE it read "40001.5" as 40001.
    const QByteArray digits = text.mid(digitsStart, i - digitsStart).toLatin1();
    double value = 0;
    const auto result =
        std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    // Out of range is a number too big for a double, or one too close to 0.
    if (result.ec == std::errc::result_out_of_range)
        value = wholeIsZero ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
}

double roundHalfToEven(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction < 0.5)
        return lower;
    if (fraction > 0.5)
        return lower + 1;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

std::optional<int> portFromText(QStringView text) {
    const double port = roundHalfToEven(leadingNumber(text));
    if (!(port >= 1 && port <= 65535))
        return std::nullopt;
    return int(port);
}
