#pragma once
// What the settings pages need from the window: the parameter set they edit, the message
// panel, the standard error box and the language file.
#include <QString>

namespace kmx
{
class LanguageFile;
namespace config
{
class ParamSet;
}
} // namespace kmx

class SettingsHost
{
public:
    virtual ~SettingsHost() = default;
    virtual kmx::config::ParamSet& params() = 0;
    virtual void MessageShow(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
    virtual kmx::LanguageFile languageFile() const = 0;
};
