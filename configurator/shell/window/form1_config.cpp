// The window's side of the configuration: controls to the parameter set and back.
#include "analyzertab.h"
#include "directionstab.h"
#include "form1.h"
#include "mainsettingstab.h"
#include "modbustab.h"
#include "paramcontrols.h"
#include "settingspage.h"

#include <QTableWidget>

void TForm1::controlsToModel()
{
    ParamControls::toModel(settingsPage, params_);
    settingsPage->modbusTab->tableToModel(params_.modbus());
    settingsPage->directionsTab->rowsToModel(params_.directions());
    settingsPage->analyzerTab->tableToModel(params_.analyzer());
}

void TForm1::modelToControls()
{
    ParamControls::fromModel(settingsPage, params_);
    settingsPage->mainTab->OPERATORChange(0);
    settingsPage->mainTab->OPERATORChange(1);
    settingsPage->modbusTab->modelToTable(params_.modbus());
    settingsPage->directionsTab->modelToRows(params_.directions());
    settingsPage->analyzerTab->modelToTable(params_.analyzer());
}

bool TForm1::ReadConfigFromObjects()
{
    controlsToModel();
    return true;
}

void TForm1::WriteConfigToObjects()
{
    modelToControls();
}

void TForm1::Load_default()
{
    params_.Load_default();
    configPath_ = "default.fcg";
    modelToControls();
    // The monitoring value table is emptied and renumbered.
    ModDataGrid->clearContents();
    for (int r = 0; r < ModDataGrid->rowCount(); ++r)
        ModDataGrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
}

void TForm1::showError(const QString& text)
{
    if (dialogs.errorBox)
        dialogs.errorBox(text);
}
