#include "limitedit.h"

#include "configurator/config/editrules.h"

#include <QKeyEvent>

LimitEdit::LimitEdit(QWidget* parent) : QLineEdit(parent) {}

void LimitEdit::keyPressEvent(QKeyEvent* event)
{
    if (digitsOnly_ && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QString t = event->text();
        if (!t.isEmpty() && t.at(0).isPrint() && !t.at(0).isDigit()) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void LimitEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (limit_ > 0 && !event->isAutoRepeat())
        EditKeyUp();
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
