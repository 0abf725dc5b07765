#include "limitedit.h"

#include "configurator/config/editrules.h"

#include <QKeyEvent>

LimitEdit::LimitEdit(QWidget* parent) : QLineEdit(parent) {}

template <typename Edit> void LimitEdit::userEdit(Edit&& edit)
{
    const QString before = text();
    const int cursor = cursorPosition();
    edit();
    const qsizetype length = text().size();
    if (typingLimit_ > 0 && length > typingLimit_ && length > before.size()) {
        setText(before);
        setCursorPosition(cursor);
    }
}

void LimitEdit::keyPressEvent(QKeyEvent* event)
{
    if (digitsOnly_ && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // ASCII digits only: other scripts' digits do not convert to a number.
        const QString t = event->text();
        if (!t.isEmpty() && t.at(0).isPrint() && !(t.at(0) >= u'0' && t.at(0) <= u'9')) {
            event->accept();
            return;
        }
    }
    const QString before = text();
    // Undo and redo may bring back a longer text the program had put in.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        QLineEdit::keyPressEvent(event);
    else
        userEdit([&] { QLineEdit::keyPressEvent(event); });
    if (text() != before)
        edited_ = true;
}

void LimitEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // Only a key that changed the text runs the rule: the release of the Tab that brought
    // the focus here, an arrow or a modifier change nothing, so an empty field stays empty.
    if (limit_ > 0 && !event->isAutoRepeat() && edited_) {
        edited_ = false;
        EditKeyUp();
    }
}

void LimitEdit::inputMethodEvent(QInputMethodEvent* event)
{
    userEdit([&] { QLineEdit::inputMethodEvent(event); });
}

void LimitEdit::dropEvent(QDropEvent* event)
{
    userEdit([&] { QLineEdit::dropEvent(event); });
}

void LimitEdit::contextMenuEvent(QContextMenuEvent* event)
{
    userEdit([&] { QLineEdit::contextMenuEvent(event); });
}

void LimitEdit::EditKeyUp()
{
    const auto r = kmx::config::EditKeyUp(text().toStdString(), limit_);
    switch (r.outcome) {
    case kmx::config::LimitRuleResult::Replaced:
        setText(QString::fromStdString(r.text));
        break;
    case kmx::config::LimitRuleResult::ConversionError:
        emit conversionError(QString::fromStdString(r.error));
        break;
    case kmx::config::LimitRuleResult::Unchanged:
        break;
    }
}
