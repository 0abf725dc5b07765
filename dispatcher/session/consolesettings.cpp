/*
 * Loads and saves the login panel's four fields in one INI section, with the password passed
 * through a SecretStore whose key file sits beside the settings file. read() falls back to a
 * default for each missing key. write() protects the password before it touches the file, so a
 * protection failure returns early and leaves the file as it was.
 */
#include "dispatcher/session/consolesettings.h"

#include <QFileInfo>

#include "common/inifile.h"
#include "common/paths.h"
#include "common/secrets.h"

namespace kmx::disp
{
namespace
{
constexpr const char* kSection = "Options";
}

ConsoleSettings::ConsoleSettings()
    : path_(QString::fromStdString(appDataFolder()) + "/VELMORA/ServerKMX/dispconfig.cfg")
{
}

// Any path may be given, and the key file then follows it into that path's folder.
ConsoleSettings::ConsoleSettings(const QString& filePath) : path_(filePath) {}

QString ConsoleSettings::keyFilePath() const
{
    return QFileInfo(path_).absolutePath() + "/dispconfig.key";
}

LoginFields ConsoleSettings::read(QString* problem) const
{
    const IniFile ini(path_.toStdString());
    auto text = [&](const char* key, const std::string& def) {
        return QString::fromStdString(ini.readString(kSection, key, def));
    };
    LoginFields f;
    f.address = text("ServerAddress", "");
    f.port = text("ServerPort", kDefaultPort);
    f.login = text("ServerLogin", kDefaultLogin);
    const std::string stored = ini.readString(kSection, "ServerPass", kDefaultPassword);
    // On failure the password stays empty, and problem is filled only when the caller passed one.
    const auto pass = SecretStore(keyFilePath().toStdString()).unprotect(stored);
    if (pass) {
        f.password = QString::fromStdString(*pass);
    } else if (problem) {
        *problem = QString::fromStdString(path_.toStdString() + ": ServerPass: " + pass.error());
    }
    return f;
}

QString ConsoleSettings::write(const LoginFields& f) const
{
    const auto pass = SecretStore(keyFilePath().toStdString()).protect(f.password.toStdString());
    if (!pass)
        return path_ + ": " + QString::fromStdString(pass.error());
    IniFile ini(path_.toStdString());
    // All four keys go in one writeValues call, and only its overall result is reported.
    const bool ok = ini.writeValues({{kSection, "ServerAddress", f.address.toStdString()},
                                     {kSection, "ServerPort", f.port.toStdString()},
                                     {kSection, "ServerLogin", f.login.toStdString()},
                                     {kSection, "ServerPass", *pass}})
                        .ok();
    return ok ? QString() : path_ + ": the file could not be written";
}

} // namespace kmx::disp
