// SPDX-License-Identifier: GPL-3.0-or-later
// LogScrollBar: the log's vertical scroll bar, painted again only when its thumb moves.
#include "platform/logbox/LogScrollBar.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

// WCAG's relative luminance of an sRGB colour.
double luminance(QColor color) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

QColor mixed(QColor from, QColor to, double fraction) {
    const auto channel = [&](float a, float b) {
        return a + (b - a) * float(fraction);
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()))
        .toRgb();
}

// The bar's geometry, the same in every palette.
QString shapeSheet(const QString& groove, const QString& thumb) {
    return QStringLiteral(
               "QScrollBar:vertical { %1width: 12px; margin: 0; }"
               "QScrollBar::handle:vertical { %2min-height: 24px; margin: 2px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(groove, thumb);
}

} // namespace

LogScrollBar::LogScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent) {
    // Its own sheet names no colour: a colour in a sheet would become the bar's palette, and
    // it paints with the palette it is given.
    setStyleSheet(shapeSheet({}, {}));
    // It paints every pixel of itself, so nothing beneath it needs painting first: without this
    // the box's frame was drawn again behind the bar on every line added.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LogScrollBar::showWindow(qint64 top, qint64 maximum, int pagePixels, int rowPixels) {
    m_maximum = std::max<qint64>(0, maximum);
    {
        // The window moved by its view, not by the user: the view knows already. Every new
        // range also made the scroll area look at its bars again, later, in a queued call,
        // and the thumb was looked for after each of the settings below, through the style
        // sheet, where once is enough.
        const QSignalBlocker quiet(this);
        m_showingWindow = true;
        setRange(0, rangeFor(m_maximum));
        // The steps change only with the viewport, the font, or a text taller than the bar
        // counts.
        if (const int page = stepFor(pagePixels, m_maximum); pageStep() != page)
            setPageStep(page);
        if (const int row = stepFor(rowPixels, m_maximum); singleStep() != row)
            setSingleStep(row);
        setValue(valueFor(top, m_maximum));
        m_showingWindow = false;
    }
    showThumb();
}

int LogScrollBar::valueFor(qint64 top, qint64 maximum) {
    if (maximum <= limit)
        return int(top);
    return int(std::llround(double(top) / double(maximum) * limit));
}

int LogScrollBar::stepFor(int pixels, qint64 maximum) {
    if (maximum <= limit)
        return std::max(1, pixels);
    return std::max(1, int(double(pixels) * limit / double(maximum)));
}

qint64 LogScrollBar::topFor(int value, qint64 maximum) {
    if (maximum <= limit)
        return std::min<qint64>(value, maximum);
    if (value >= limit)
        return maximum;
    return std::llround(double(std::max(0, value)) / limit * double(maximum));
}

void LogScrollBar::measureTrack() const {
    // With nothing to scroll, the thumb fills the track.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.minimum = option.maximum = option.sliderPosition = option.sliderValue = 0;
    m_track =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    m_leastThumb = style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, &option, this);
    m_trackFor = size();
}

QRect LogScrollBar::thumbRect() const {
    if (m_trackFor != size())
        measureTrack();
    // As the style sheet places it: as long against the track as the page against the page and
    // the range together, at least its least length, and as far down the rest of the track as
    // the position is down the range.
    const int track = m_track.height();
    int thumb = track;
    if (maximum() != minimum()) {
        const qint64 range = qint64(maximum()) - minimum();
        thumb = int(qint64(pageStep()) * track / (range + pageStep()));
        if (thumb < m_leastThumb || range > limit)
            thumb = m_leastThumb;
        thumb = std::min(thumb, track);
    }
    const int top =
        m_track.top() + QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(),
                                                        track - thumb, invertedAppearance());
    return {m_track.left(), top, m_track.width(), thumb};
}

void LogScrollBar::sliderChange(SliderChange /*change*/) {
    if (!m_showingWindow)
        showThumb();
}

void LogScrollBar::showThumb() {
    // A new range, page or value with the thumb where it was shows nothing new: drawing the bar
    // through its style sheet on every line added cost more than the line itself, and asking
    // the style sheet where the thumb is cost a tenth of a line.
    const QRect thumb = thumbRect();
    if (thumb == m_shownThumb)
        return;
    m_shownThumb = thumb;
    update();
}

void LogScrollBar::paintEvent(QPaintEvent* /*event*/) {
    // What the style sheet draws, without going through it: the bar's base, and the thumb
    // inside its margins.
    QPainter painter(this);
    painter.fillRect(rect(), grooveColor(palette()));
    const QRect thumb = thumbRect();
    if (thumb.isValid())
        painter.fillRect(thumb.adjusted(2, 2, -2, -2), thumbColor(palette()));
}

QString LogScrollBar::styleSheet(const QPalette& palette) {
    return shapeSheet(QStringLiteral("background: %1; ").arg(grooveColor(palette).name()),
                      QStringLiteral("background: %1; ").arg(thumbColor(palette).name()));
}

double LogScrollBar::contrast(QColor one, QColor other) {
    const double a = luminance(one);
    const double b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor LogScrollBar::grooveColor(const QPalette& palette) {
    return palette.color(QPalette::Base).toRgb();
}

QColor LogScrollBar::thumbColor(const QPalette& palette) {
    const QColor groove = grooveColor(palette);
    const QColor mid = palette.color(QPalette::Mid).toRgb();
    const QColor text = palette.color(QPalette::Text).toRgb();
    constexpr int steps = 32;
    for (int step = 0; step <= steps; ++step) {
        const QColor thumb = mixed(mid, text, double(step) / steps);
        if (contrast(thumb, groove) >= minimumContrast)
            return thumb;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(black, groove) >= contrast(white, groove) ? black : white;
}

void LogScrollBar::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    m_trackFor = QSize();
    m_shownThumb = thumbRect();
    update();
}

void LogScrollBar::changeEvent(QEvent* event) {
    QScrollBar::changeEvent(event);
    // A new style or palette can move or recolour the thumb.
    m_trackFor = QSize();
    m_shownThumb = thumbRect();
    update();
}

#include "moc_LogScrollBar.cpp"
