// SPDX-License-Identifier: GPL-3.0-or-later
// The font a stretch of the log is laid out in, without a fallback that would find nothing.
#include "platform/logbox/LayoutFont.h"

#include <QFontMetrics>

#include <cstdint>
#include <memory>

namespace {

// Whether font has a character itself, only a fallback font has it, or no font has it.
enum Coverage : std::uint8_t { Unknown, InFont, InFallback, Nowhere };

// What is known of the characters of the Basic Multilingual Plane, for one font at a time.
class CoverageMap {
public:
    void use(const QFont& font) {
        if (m_known && font == m_font)
            return;
        m_font = font;
        m_alone = font;
        m_alone.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
        m_merged = std::make_unique<QFontMetrics>(font);
        m_only = std::make_unique<QFontMetrics>(m_alone);
        m_known = std::make_unique<Coverage[]>(0x10000);
    }
    Coverage of(char16_t c) {
        Coverage& known = m_known[c];
        if (known == Unknown)
            known = m_only->inFontUcs4(c) ? InFont : m_merged->inFontUcs4(c) ? InFallback : Nowhere;
        return known;
    }
    const QFont& alone() const { return m_alone; }

private:
    QFont m_font;
    QFont m_alone;
    std::unique_ptr<QFontMetrics> m_merged;
    std::unique_ptr<QFontMetrics> m_only;
    std::unique_ptr<Coverage[]> m_known;
};

} // namespace

QFont layoutFont(const QFont& font, QStringView text) {
#ifdef Q_OS_WIN
    // Windows finds the fonts that show a character its own way, past what the font's metrics
    // tell of the fallback: Arabic in a Latin font shows there though they say no font has it.
    // The font stays as it is.
    Q_UNUSED(text);
    return font;
#else
    if (font.styleStrategy() & QFont::NoFontMerging)
        return font;
    // The windows' thread lays out all text; one font's characters are known at a time. Never
    // destroyed: its fonts would otherwise outlive the application that made them.
    static CoverageMap& coverage = *new CoverageMap;
    coverage.use(font);
    bool lacking = false;
    for (const QChar c : text) {
        // A character beyond the first plane, or half of one, is left to the fallback.
        if (c.isSurrogate())
            return font;
        switch (coverage.of(c.unicode())) {
        case InFallback:
            return font;
        case Nowhere:
            lacking = true;
            break;
        default:
            break;
        }
    }
    return lacking ? coverage.alone() : font;
#endif
}
