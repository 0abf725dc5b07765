/*
 * Paints the combo box frame as usual, then draws the label again over it with the current text
 * cut at the right. shownText works out that cut text from the width of the style's edit-field
 * rectangle, so painting and any caller see the same text.
 */
#include "elidedcombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Two pixels of the field's width are kept as margin.
    return option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
