/*
 * Helpers that create named labels, group boxes with grid layouts and parameter controls, so the
 * settings pages share one spacing. Object names matter, because ParamControls finds controls by
 * them.
 */
#include "pagebuilder.h"

#include "paramcontrols.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace PageBuilder
{

QLabel* label(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    // With an empty name, Qt's default object name is kept.
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QGroupBox* group(QWidget* parent, const QString& name, const QString& title, QGridLayout** grid)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    auto* layout = new QGridLayout(g);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(3);
    *grid = layout;
    return g;
}

QWidget* control(std::string_view name, QWidget* parent, int width)
{
    QWidget* w = ParamControls::create(name, parent);
    // A width of 0 or less keeps the natural width. A null control for an unknown name is returned
    // as it is.
    if (w && width > 0)
        w->setFixedWidth(width);
    return w;
}

QLabel* row(QGridLayout* grid, int r, const QString& labelName, const QString& text,
            QWidget* control, int span)
{
    // grid's parent widget is the group box that group built the layout on.
    QLabel* l = label(grid->parentWidget(), labelName, text);
    grid->addWidget(l, r, 0);
    grid->addWidget(control, r, 1, 1, span);
    return l;
}

} // namespace PageBuilder
