#pragma once
// A framed group of radio buttons holding one choice (the index of the checked button).
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QStringList& items, Qt::Orientation orientation, QWidget* parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);

private:
    QButtonGroup* buttons_;
};
