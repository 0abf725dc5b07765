#pragma once
// A drop-down list that shows a selected item too long for the field cut with an
// ellipsis, instead of clipping it in the middle of a letter.
#include <QComboBox>

class ElidedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The text the field shows for the selected item at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
