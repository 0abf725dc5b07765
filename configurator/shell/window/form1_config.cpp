// The window's side of the configuration: controls to the parameter set and back.
#include "analyzertab.h"
#include "directionstab.h"
#include "form1.h"
#include "mainsettingstab.h"
#include "modbustab.h"
#include "paramcontrols.h"
#include "settingspage.h"

#include "configurator/shell/lang/language_file.h"

#include <QLabel>
#include <QTableWidget>

void TForm1::controlsToModel()
{
    // The generic controls go in first, then the three tables into their own parts of params_; the
    // methods below call this first so params_ holds what is on screen before they compare, keep
    // or build.
    ParamControls::toModel(settingsPage, params_);
    settingsPage->modbusTab->tableToModel(params_.modbus());
    settingsPage->directionsTab->rowsToModel(params_.directions());
    settingsPage->analyzerTab->tableToModel(params_.analyzer());
}

void TForm1::modelToControls()
{
    ParamControls::fromModel(settingsPage, params_);
    // OPERATORChange runs for 0 and then 1 only after the generic values are set, so whatever it
    // derives from them sees the new values.
    settingsPage->mainTab->OPERATORChange(0);
    settingsPage->mainTab->OPERATORChange(1);
    settingsPage->modbusTab->modelToTable(params_.modbus());
    settingsPage->directionsTab->modelToRows(params_.directions());
    settingsPage->analyzerTab->modelToTable(params_.analyzer());
}

bool TForm1::ReadConfigFromObjects()
{
    controlsToModel();
    // On a conversion failure params_ already holds the controls' values; only the image build is
    // refused.
    if (const auto built = image_.ReadConfigFromObjects(params_, clock); !built) {
        showError(QString::fromStdString(built.error().message));
        return false;
    }
    return true;
}

void TForm1::applyDeviceBlock(int block)
{
    // Taking the controls first lets the fields the block lacks keep their on-screen values
    // instead of older model values.
    controlsToModel();
    if (block == 0)
        kmx::config::Read_config(image_.main, params_);
    else
        kmx::config::Read_config2(image_.modbus, params_);
    modelToControls();
    // After block 0 alone, kept_ stays as it was, so unsavedEdits still compares against the
    // earlier baseline.
    if (block == 1)
        configurationKept(); // the read is whole
}

bool TForm1::unsavedEdits()
{
    controlsToModel();
    // Before anything has been kept, kept_ is empty and this is false, so closing asks nothing.
    return kept_ && params_ != *kept_;
}

void TForm1::configurationKept()
{
    controlsToModel();
    kept_ = params_;
    // A write still under way is dropped so that its later success cannot replace this newer
    // baseline.
    writing_.reset();
}

void TForm1::configurationWriteStarted()
{
    // The image was just built from the controls: the parameter set is what goes out.
    writing_ = params_;
}

void TForm1::configurationWriteSucceeded()
{
    // A success with no started write leaves kept_ unchanged.
    if (writing_)
        kept_ = std::move(writing_);
    writing_.reset();
}

bool TForm1::confirmClose()
{
    // With no save-discard-cancel dialog installed, the window may always close.
    if (!unsavedEdits() || !dialogs.saveDiscardCancel)
        return true;
    const kmx::LanguageFile lang = languageFile();
    auto text = [&](const char* key, const char* fallback) {
        return QString::fromStdString(lang.GetString("Close", key, fallback));
    };
    const auto answer = dialogs.saveDiscardCancel(
        text("Question", "Конфигурация на экране не записана в модем и не сохранена в файл. "
                         "Сохранить её в файл?//\\ The configuration on screen has been neither "
                         "written to the modem nor saved to a file. Save it to a file?"),
        {text("Save", "Сохранить в файл//\\ Save to a file"),
         text("Discard", "Не сохранять//\\ Discard"), text("Cancel", "Отмена//\\ Cancel")});
    if (answer == WindowDialogs::Discard)
        return true;
    if (answer == WindowDialogs::SaveToFile) {
        SaveConfig(); // the save dialog; cancelled or failed, the window stays
        // SaveConfig sets kept_ to the saved parameters, so a successful save makes this true and
        // the window closes.
        return !unsavedEdits();
    }
    // Cancel, or any other answer, keeps the window open.
    return false;
}

void TForm1::WriteConfigToObjects()
{
    // kept_ is not touched here; the callers decide whether this configuration counts as kept.
    image_.WriteConfigToObjects(params_);
    modelToControls();
}

void TForm1::Load_default()
{
    params_.Load_default();
    SetConfigPath("default.fcg");
    modelToControls();
    clearMonitoringGrid();
    // The defaults become the baseline, so closing right after loading them asks nothing.
    configurationKept();
}

void TForm1::SetConfigPath(const QString& path)
{
    const kmx::config::ConfigPath p = kmx::config::SetConfigPath(path.toStdString(), image_.main);
    configPath_ = QString::fromStdString(p.path);
    // A message number n gives the label as key "M<n>" of section "Messages" in the current
    // language (3 gives "M3"); otherwise the literal label is shown.
    if (p.labelMessage >= 0)
        LConfigPath->setText(GetString("Messages", QString("M%1").arg(p.labelMessage)));
    else
        LConfigPath->setText(QString::fromStdString(p.label));
}

bool TForm1::OpenFromFile(const QString& path)
{
    return openConfigFile(path) != ConfigOpen::NotOpened;
}

TForm1::ConfigOpen TForm1::openConfigFile(const QString& path)
{
    // A file sets only what it carries: a speed it names that the list lacks, and the
    // Modbus row editor, keep what the controls hold now.
    controlsToModel();
    kmx::config::ConfigPath p;
    const auto r = kmx::config::OpenFromFile(path.toStdString(), image_, params_, p);
    // OpenFromFile counts this case as opened, so OpenConfig adds no message 65 on top of this
    // one.
    if (!r && r.error().catalogue >= 0) {
        // Not a configuration file: reported, nothing else changes.
        MessageShow(GetMessageA(r.error().catalogue));
        return ConfigOpen::NotConfiguration;
    }
    // Other failures show nothing here and leave the path and kept_ as they were; OpenConfig
    // reports message 65.
    if (!r)
        return ConfigOpen::NotOpened;
    modelToControls();
    SetConfigPath(QString::fromStdString(p.path));
    configurationKept();
    return ConfigOpen::Opened;
}

void TForm1::OpenConfig()
{
    const QString path =
        dialogs.openFileName(GetString("Menu", "Open_config"), "*.fcg (*.fcg);;* (*)");
    if (path.isEmpty())
        return;
    if (!OpenFromFile(path))
        MessageShow(GetMessageA(65));
}

void TForm1::SaveConfig()
{
    const QString path =
        dialogs.saveFileName(GetString("Menu", "Save_config"), "*.fcg (*.fcg);;* (*)",
                             homeFolder_ + "/configuration.fcg");
    if (path.isEmpty())
        return;
    controlsToModel();
    const auto r = kmx::config::SaveConfigToFile(path.toStdString(), params_, image_, clock);
    // After a build fault or a file fault (message 66), the path and kept_ stay as they were.
    if (!r && r.error().code == kmx::config::FileFault::Build) {
        // A number that does not convert: nothing was written.
        showError(QString::fromStdString(r.error().message));
        return;
    }
    if (!r) {
        MessageShow(GetMessageA(66));
        return;
    }
    SetConfigPath(path);
    kept_ = params_; // what the file holds (the controls may show more: a number's zeros)
}

void TForm1::showError(const QString& text)
{
    // With no errorBox installed, the text is dropped.
    if (dialogs.errorBox)
        dialogs.errorBox(text);
}
