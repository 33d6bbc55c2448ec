// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line text box.
#include "platform/toolkit/TextBox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Fusion strokes a box's rounded outline with antialiasing on every paint, and the box is
// painted whole whenever its text changes: emptied after every line sent, that cost more than
// drawing the line in the log. This draws the box's panel from a picture of it, made once for
// each size and look, and kept here rather than in the pixmap cache: naming a picture there
// for every paint took longer than drawing it.
class CachedPanelStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* panel = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (element != PE_PanelLineEdit || !panel || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // A box that covers what lies behind it has the window's colour in its picture's
        // corners.
        const bool opaque = widget && widget->testAttribute(Qt::WA_OpaquePaintEvent);
        const Look look{option->rect.size(),
                        painter->device()->devicePixelRatioF(),
                        option->state,
                        option->palette.cacheKey(),
                        option->direction,
                        panel->lineWidth,
                        opaque};
        painter->drawPixmap(option->rect.topLeft(), pictureOf(look, *panel, widget));
    }

private:
    // What a panel's picture depends on.
    struct Look {
        QSize size;
        qreal ratio = 1;
        State state;
        qint64 palette = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int lineWidth = 0;
        bool opaque = false;
        bool operator==(const Look&) const = default;
    };
    struct Picture {
        Look look;
        QPixmap pixmap;
    };
    // The setup window's boxes and the chat window's, each with and without the focus, and a
    // few sizes while a window is resized.
    static constexpr std::size_t keptPictures = 12;

    const QPixmap& pictureOf(const Look& look, const QStyleOptionFrame& panel,
                             const QWidget* widget) const {
        const auto found = std::ranges::find_if(
            m_pictures, [&](const Picture& kept) { return kept.look == look; });
        if (found != m_pictures.end()) {
            // The most recently used first, so that the oldest goes when one more is made.
            std::rotate(m_pictures.begin(), found, found + 1);
            return m_pictures.front().pixmap;
        }
        QPixmap picture(look.size * look.ratio);
        picture.setDevicePixelRatio(look.ratio);
        if (look.opaque)
            picture.fill(panel.palette.color(QPalette::Window));
        else
            picture.fill(Qt::transparent);
        QStyleOptionFrame atOrigin = panel;
        atOrigin.rect.moveTo(0, 0);
        QPainter drawing(&picture);
        QProxyStyle::drawPrimitive(PE_PanelLineEdit, &atOrigin, &drawing, widget);
        drawing.end();
        if (m_pictures.size() == keptPictures)
            m_pictures.pop_back();
        m_pictures.insert(m_pictures.begin(), Picture{look, std::move(picture)});
        return m_pictures.front().pixmap;
    }

    mutable std::vector<Picture> m_pictures;
};

// One for all boxes, and only over Fusion: another style may animate its frame, or draw it
// through the platform, where a picture would stand still.
QStyle* boxStyle() {
    static QPointer<QStyle> shared;
    if (!shared && QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) == 0) {
        shared = new CachedPanelStyle(QStyleFactory::create(QApplication::style()->name()));
        shared->setParent(qApp);
    }
    return shared;
}

// What Qt's line edit makes of a key: whether it takes the key before the window's shortcuts
// do, and whether the key pastes. Qt finds that out on every key pressed by asking the platform's
// theme for the key sequences of two dozen standard keys, each list built afresh: on Enter, that
// took longer than all the box then does with the key. The answers follow from the key, its
// modifiers and whether the box is read-only, so each is found once and kept.
class KeyAnswers final {
public:
    template <typename Find> bool answer(const QKeyEvent& key, bool readOnly, Find find) {
        const quint64 asked = quint64(uint(key.keyCombination().toCombined())) << 1 | readOnly;
        if (const auto known = m_answers.constFind(asked); known != m_answers.cend())
            return *known;
        const bool found = find();
        // Every key a keyboard has, with a few modifiers each, and no more.
        if (m_answers.size() < keptAnswers)
            m_answers.insert(asked, found);
        return found;
    }

private:
    static constexpr qsizetype keptAnswers = 1024;
    QHash<quint64, bool> m_answers;
};

KeyAnswers& takenBeforeShortcuts() {
    static KeyAnswers answers;
    return answers;
}

KeyAnswers& pastes() {
    static KeyAnswers answers;
    return answers;
}

} // namespace

TextBox::TextBox(const QString& text, const TwipsRect& rect, QWidget* parent)
    : QLineEdit(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    // A line edit holds 32,767 characters unless told otherwise, and cut a pasted line of
    // 40,000 characters to that; what the user types or pastes is sent unchanged.
    setMaxLength(std::numeric_limits<int>::max());
    if (QStyle* style = boxStyle())
        setStyle(style);
    QLineEdit::setText(text);
    setTwipsRect(rect);
    coverWhatIsBehind();
}

// Drawn from its picture with the window's colour in its corners, the box covers all of itself,
// and the window need not paint its background behind it first, as it did for every line sent.
// Only where that colour is what the window shows there: a plain colour, the window's own.
void TextBox::coverWhatIsBehind() {
    const QWidget* under = parentWidget();
    const QBrush window = palette().brush(QPalette::Window);
    const bool covers = boxStyle() && style() == boxStyle() && under &&
                        (under->isWindow() || under->autoFillBackground()) &&
                        !under->testAttribute(Qt::WA_StyledBackground) &&
                        window.style() == Qt::SolidPattern && window.isOpaque() &&
                        under->palette().brush(under->backgroundRole()) == window;
    if (testAttribute(Qt::WA_OpaquePaintEvent) != covers)
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

void TextBox::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::ParentChange)
        coverWhatIsBehind();
}

// The line edit's answer to whether it takes a key before the shortcuts, which it gives by
// accepting the event and nothing else.
bool TextBox::event(QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || event->isAccepted())
        return QLineEdit::event(event);
    auto* const key = static_cast<QKeyEvent*>(event);
    bool handled = false;
    bool asked = false;
    const bool taken = takenBeforeShortcuts().answer(*key, isReadOnly(), [&] {
        handled = QLineEdit::event(event);
        asked = true;
        return event->isAccepted();
    });
    if (asked)
        return handled;
    if (taken)
        event->accept();
    return QWidget::event(event);
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit KeyPress(enterKey);
    } else if (const QString typed = event->text(); !typed.isEmpty()) {
        emit KeyPress(typed.front().unicode());
    }
    if (!isReadOnly() &&
        pastes().answer(*event, false, [&] { return event->matches(QKeySequence::Paste); })) {
        pasteFrom(QClipboard::Clipboard);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The paths by which Qt's line edit pastes, each asking the Paste handler first.
void TextBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Paste is the action that calls the line edit's paste, whatever its words; Qt
    // 6.4 connects it by the slot's name.
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    const QMetaMethod paste = metaObject()->method(metaObject()->indexOfSlot("paste()"));
    for (QAction* action : menu->actions()) {
        if (disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
            disconnect(action, triggered, this, paste))
            connect(action, &QAction::triggered, this,
                    [this] { pasteFrom(QClipboard::Clipboard); });
    }
    menu->popup(event->globalPos());
}

void TextBox::dropEvent(QDropEvent* event) {
    if (!isReadOnly() && event->mimeData()->hasText() &&
        (refusesByLength(event->mimeData()) || refuses(event->mimeData()->text()))) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

// A copy of this program's own may tell its length before it writes its text out, which for a
// long one takes far longer than refusing it.
void TextBox::pasteFrom(QClipboard::Mode mode) {
    if (refusesByLength(QGuiApplication::clipboard()->mimeData(mode)))
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if ((pasted.isEmpty() && !hasSelectedText()) || refuses(pasted))
        return;
    insert(pasted);
}

bool TextBox::refuses(const QString& added) {
    const QString now = text();
    const qsizetype from = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype to = hasSelectedText() ? selectionEnd() : cursorPosition();
    QString wouldHold;
    wouldHold.reserve(now.size() - (to - from) + added.size());
    wouldHold.append(QStringView(now).first(from))
        .append(added)
        .append(QStringView(now).sliced(to));
    bool cancel = false;
    emit Paste(wouldHold, wouldHold.size(), cancel);
    return cancel;
}

bool TextBox::refusesByLength(const QMimeData* data) {
    const QString format = QString::fromLatin1(leastLengthFormat);
    if (!data || !data->hasFormat(format))
        return false;
    bool isNumber = false;
    const qsizetype least = data->data(format).toLongLong(&isNumber);
    if (!isNumber || least < 0)
        return false;
    const qsizetype replaced = hasSelectedText() ? selectionEnd() - selectionStart() : 0;
    bool cancel = false;
    emit Paste(QString(), text().size() - replaced + least, cancel);
    return cancel;
}

#include "moc_TextBox.cpp"
