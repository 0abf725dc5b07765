#pragma once
// Inner tab "Входы" (TabSheet20): type, triggering side, threshold and action of inputs
// 1 and 2.
#include <QWidget>

class InputsTab : public QWidget
{
    Q_OBJECT
public:
    explicit InputsTab(QWidget* parent = nullptr);
};
