/*
 * Builds the inputs tab: one group whose grid has a label column and one column each for inputs 1
 * and 2. Its rows are type, state, level and action. Every widget gets an object name, so captions
 * and lists can later be set by name.
 */
#include "inputstab.h"

#include "pagebuilder.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace PageBuilder;

InputsTab::InputsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet20");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    QGridLayout* g = nullptr;
    QGroupBox* box = group(this, "IGroup", {}, &g);
    box->setFixedWidth(520);
    g->setVerticalSpacing(6);
    g->setColumnMinimumWidth(0, 150);
    auto* in1 = label(box, "Label4");
    auto* in2 = label(box, "Label7");
    in1->setStyleSheet("font-weight: bold;");
    in2->setStyleSheet("font-weight: bold;");
    g->addWidget(in1, 0, 1);
    g->addWidget(in2, 0, 2);
    g->addWidget(label(box, "LabelType", "Тип входа"), 1, 0);
    g->addWidget(label(box, "LabelState", "Срабатывание"), 2, 0);
    g->addWidget(label(box, "Label14"), 3, 0);
    g->addWidget(label(box, "LabelAction", "Действие"), 4, 0);
    // Control names join the input prefix and a row suffix, for example "IN2ACT" in row 4, column
    // 2. The level control is narrower and aligned left.
    for (int n = 1; n <= 2; ++n) {
        const std::string p = "IN" + std::to_string(n);
        for (const auto& [r, suffix] :
             {std::pair{1, "TYPE"}, std::pair{2, "State"}, std::pair{4, "ACT"}}) {
            QWidget* c = control(p + suffix, box, 170);
            g->addWidget(c, r, n);
        }
        g->addWidget(control(p + "Level", box, 70), 3, n, Qt::AlignLeft);
    }
    v->addWidget(box);
    v->addStretch();
}
