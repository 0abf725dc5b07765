#pragma once
// Small helpers for laying out the settings pages.
#include <QString>
#include <string_view>

class QGridLayout;
class QGroupBox;
class QLabel;
class QWidget;

namespace PageBuilder
{

// A label named `name` (may be empty) with text.
QLabel* label(QWidget* parent, const QString& name, const QString& text = {});
// A group box named `name` with a grid layout.
QGroupBox* group(QWidget* parent, const QString& name, const QString& title, QGridLayout** grid);
// The control of a parameter, created from the parameter table.
QWidget* control(std::string_view name, QWidget* parent, int width = 0);
// A row "caption  [control]" in a grid; returns the label.
QLabel* row(QGridLayout* grid, int row, const QString& labelName, const QString& text,
            QWidget* control, int span = 1);

} // namespace PageBuilder
