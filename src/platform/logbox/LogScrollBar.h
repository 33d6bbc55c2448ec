// SPDX-License-Identifier: GPL-3.0-or-later
// LogScrollBar: the log's vertical scroll bar, painted again only when its thumb moves.
#pragma once

#include <QColor>
#include <QRect>
#include <QScrollBar>
#include <QSize>

#include <algorithm>
#include <limits>

class QPalette;

// The log's bar, in the flat style of styleSheet(). Every line added changes its
// range and value, but its thumb moves by less than a pixel a line (about a quarter of one in a
// log of a thousand lines, not at all in one of a million, where it is at its smallest): the
// bar is painted again only when the thumb's rectangle changes, and then with two fills.
class LogScrollBar final : public QScrollBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogScrollBar)

public:
    explicit LogScrollBar(QWidget* parent);

    // Where the thumb is drawn, in the bar's coordinates: where the style puts it, worked out
    // from the track and the thumb's least length, which are asked of the style only when the
    // bar's size or style changes.
    QRect thumbRect() const;

    // A window onto a text from 0 to maximum pixels down, its top at top, shown on the bar,
    // which counts in int: in pixels where the text's height fits, else as the same fraction
    // of the bar's range as of the text's, so that its end is always the text's end and the
    // thumb stands where the window does.
    void showWindow(qint64 top, qint64 maximum, int pagePixels, int rowPixels);
    // The window's top at the bar's value now.
    qint64 windowTop() const { return topFor(value(), m_maximum); }
    // Half of int's range, so that the bar's own sums of a value and a page do not overflow.
    static constexpr int limit = std::numeric_limits<int>::max() / 2;
    static int rangeFor(qint64 maximum) { return int(std::min<qint64>(maximum, limit)); }
    static int valueFor(qint64 top, qint64 maximum);
    // How far the bar moves for so many pixels, at least 1.
    static int stepFor(int pixels, qint64 maximum);
    static qint64 topFor(int value, qint64 maximum);

    // The groove is the palette's base. The thumb stands out from it at least as much as
    // WCAG asks of what one must see to use a control, 3:1: it is the palette's mid colour, or
    // as little nearer its text colour as that takes (a dark palette's mid is often as dark as
    // its base), or, in a palette whose text does not stand out either, black or white.
    static constexpr double minimumContrast = 3.0;
    static QColor grooveColor(const QPalette& palette);
    static QColor thumbColor(const QPalette& palette);
    // The contrast of two colours as WCAG counts it, from 1 to 21.
    static double contrast(QColor one, QColor other);
    // The bar's look as a style sheet: a flat bar costs less than half of the usual styles'
    // shaded one, whose gradients Qt fills through its painting threads. The bar paints itself
    // as the sheet would, and keeps from it its width, the thumb's margins and least height,
    // and where a click or a drag lands.
    static QString styleSheet(const QPalette& palette);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Paints the bar again if its thumb moved.
    void showThumb();
    void measureTrack() const;

    // Where the thumb was when the bar was last asked to be painted.
    QRect m_shownThumb;
    // The thumb's track and least length, as the style gave them at m_trackFor's size.
    mutable QRect m_track;
    mutable int m_leastThumb = 0;
    mutable QSize m_trackFor;
    bool m_showingWindow = false;
    qint64 m_maximum = 0;
};
