#pragma once
// The controls of the parameter set: each parameter's control is created from its entry
// in the parameter table (kind, limit, list, digits-only rule) under the parameter's
// name, and values move between the controls and the model by those names.
#include <QString>
#include <string_view>

class QWidget;
namespace kmx::config
{
class ParamSet;
}

namespace ParamControls
{

// A check box, drop-down list, radio group (SIMGROUP), entry field or tick list.
QWidget* create(std::string_view name, QWidget* parent);

// Every parameter (not the tables) from the controls under root into params. A list
// without a valid selection leaves the model's index as it was.
void toModel(const QWidget* root, kmx::config::ParamSet& params);
// Every parameter from params into the controls, running the operator rule.
void fromModel(QWidget* root, const kmx::config::ParamSet& params);

QString upstrItemText(int item);

} // namespace ParamControls
