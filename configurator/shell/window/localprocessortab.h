#pragma once
// Inner tab "Местный обработчик" (TabSheet21): data capture interval, packing format and
// the data set ("Снять выделение" unticks every item).
#include <QWidget>

class QListWidget;

class LocalProcessorTab : public QWidget
{
    Q_OBJECT
public:
    explicit LocalProcessorTab(QWidget* parent = nullptr);
    void Button5Click();

    QListWidget* UPSTR = nullptr;
};
