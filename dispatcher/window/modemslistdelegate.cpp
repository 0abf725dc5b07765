#include "modemslistdelegate.h"

#include <QPainter>

#include "form1.h"

void ModemsListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // The grid's data rows start below its title row, which is the header here.
    painter->save();
    form_.ModemsListDrawCell(*painter, option.rect, index.row() + 1, index.column());
    painter->restore();
}
