#pragma once
// Draws the cells of the modem table through the window's ModemsListDrawCell.
#include <QStyledItemDelegate>

class TForm1;

class ModemsListDelegate : public QStyledItemDelegate
{
public:
    ModemsListDelegate(TForm1& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TForm1& form_;
};
