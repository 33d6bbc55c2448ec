// SPDX-License-Identifier: GPL-3.0-or-later
// LogBoxAccessible: the log box as a screen reader sees it.
#pragma once

#include <QAccessibleWidget>

class LogBox;

// What a screen reader asks of the log: its text by range and by line or word, the caret, the
// selection, and where each character is on the screen. Offsets are counted as
// AccessibleOffsets says, and every answer takes the same time at any length of log: nothing
// puts the whole text together.
class LogBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogBoxAccessible(LogBox* box);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    LogBox* box() const;
    int offset(qsizetype position) const;
    qsizetype position(int offset) const;
    // The text from one position to another, no more of it than a reply may carry.
    QString reply(qsizetype from, qsizetype to, int* startOffset, int* endOffset) const;
};

// Makes every LogBox answer accessibility queries through LogBoxAccessible.
void installLogBoxAccessibility();
