// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a log box's text, as the box breaks them.
#pragma once

#include "platform/logbox/LogBox.h"

#include <QStringList>

// The lines of the box's text without their line breaks: CR LF, a lone CR and a lone LF each
// end one.
inline QStringList shownLines(const LogBox& box) {
    const LogText& text = box.log();
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.breaksAt(i))
            continue;
        lines.append(text.mid(start, i - start));
        start = text.breakEnd(i);
        i = start - 1;
    }
    lines.append(text.mid(start, text.size() - start));
    return lines;
}
