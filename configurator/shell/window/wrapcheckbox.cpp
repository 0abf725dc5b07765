/*
 * Paints a check box whose caption word-wraps. The style supplies the indicator and the spacing
 * that set where the text starts. heightForWidth measures the wrapped caption in the width left
 * over, and both size hints feed it a width. paintEvent draws the indicator and the text itself in
 * place of the base painting, and hitButton makes the whole widget clickable.
 */
#include "wrapcheckbox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace
{
// The text column is never measured narrower than this, so a squeezed widget reports a tall but
// bounded height.
constexpr int kMinTextWidth = 60;
}

WrapCheckBox::WrapCheckBox(QWidget* parent) : QCheckBox(parent)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, so the row grows with each wrapped line.
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

QRect WrapCheckBox::indicatorRect() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // At least 20 by 16, so the style can place the indicator before the widget has a real size.
    opt.rect = QRect(0, 0, std::max(width(), 20), std::max(height(), 16));
    QRect r = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    // Centres the indicator on the first text line, not on the whole widget. For example, with a
    // font height of 13 and an indicator of 13, top = 0 + 1 = 1; it never goes above 0.
    r.moveTop(std::max(0, (fontMetrics().height() - r.height()) / 2 + 1));
    return r;
}

int WrapCheckBox::textLeft() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this) + 2;
}

int WrapCheckBox::heightForWidth(int width) const
{
    const int textWidth = std::max(kMinTextWidth, width - textLeft());
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000),
                                               Qt::TextWordWrap | Qt::AlignLeft, text());
    // The 10000-pixel box leaves the height unbounded. The result is at least 18 plus a 2-pixel
    // margin.
    return std::max(r.height(), 18) + 2;
}

QSize WrapCheckBox::sizeHint() const
{
    // The one-line width of the caption, so heightForWidth returns a single line's height.
    const int w = textLeft() + fontMetrics().horizontalAdvance(text()) + 4;
    return {w, heightForWidth(w)};
}

QSize WrapCheckBox::minimumSizeHint() const
{
    const int w = textLeft() + kMinTextWidth;
    return {w, heightForWidth(w)};
}

void WrapCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.rect = indicatorRect();
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter, this);
    const QRect textRect(textLeft(), 0, width() - textLeft(), height());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame hugs the text actually drawn, not the full text column.
        focus.rect = painter.boundingRect(textRect, Qt::TextWordWrap | Qt::AlignLeft, text());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

bool WrapCheckBox::hitButton(const QPoint& pos) const
{
    // The whole rectangle, wrapped lines included, toggles the box.
    return rect().contains(pos);
}
