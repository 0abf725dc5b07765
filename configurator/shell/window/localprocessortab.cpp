/*
 * Builds the tab as one grid: two labelled fields, the data-set list in the row that takes the
 * spare height, and a button that unticks the list. The controls are made by PageBuilder::control
 * from their names. Only UPSTR is kept, cast to QListWidget on the assumption that control builds
 * a list widget for that name. Button5Click walks that list.
 */
#include "localprocessortab.h"

#include "pagebuilder.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace PageBuilder;

LocalProcessorTab::LocalProcessorTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet21");
    auto* g = new QGridLayout(this);
    g->setContentsMargins(8, 8, 8, 8);
    g->setVerticalSpacing(4);
    g->addWidget(label(this, "LabelSendTime", "Интервал фиксации данных, сек"), 0, 0);
    g->addWidget(control("USENDTIME", this, 60), 0, 1, Qt::AlignLeft);
    g->addWidget(label(this, "LabelFormat", "Формат упаковки данных"), 1, 0);
    g->addWidget(control("UPFORMAT", this, 300), 1, 1, Qt::AlignLeft);
    g->addWidget(label(this, "LabelDataSet", "Набор данных"), 2, 0, 1, 2);
    UPSTR = static_cast<QListWidget*>(control("UPSTR", this));
    g->addWidget(UPSTR, 3, 0, 1, 2);
    auto* untick = new QPushButton("Снять выделение", this);
    untick->setObjectName("Button5");
    g->addWidget(untick, 4, 0, Qt::AlignLeft);
    g->setColumnStretch(1, 1);
    g->setRowStretch(3, 1);
    connect(untick, &QPushButton::clicked, this, &LocalProcessorTab::Button5Click);
}

void LocalProcessorTab::Button5Click()
{
    // Only the check state changes; the selection is left as it is. On an empty list nothing
    // happens.
    for (int i = 0; i < UPSTR->count(); ++i)
        UPSTR->item(i)->setCheckState(Qt::Unchecked);
}
