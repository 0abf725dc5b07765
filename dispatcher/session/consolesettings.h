#pragma once
// The dispatcher's own settings file: <AppData>/VELMORA/ServerKMX/dispconfig.cfg, section
// "Options", the four fields of the login panel. The password is stored protected with a
// key file of mode 0600 beside it (dispconfig.key); a clear value written by an earlier
// version is still read. The folder is neither created nor checked.
#include <QString>

#include "dispatcher/session/entrychecks.h"

namespace kmx::disp
{

class ConsoleSettings
{
public:
    // The default port is the server's own default dispatcher port, so that both meet
    // with their defaults.
    static constexpr const char* kDefaultPort = "10301";
    static constexpr const char* kDefaultLogin = "admin";
    static constexpr const char* kDefaultPassword = "pelun";

    // In the folder that stands for AppData.
    ConsoleSettings();
    explicit ConsoleSettings(const QString& filePath);

    const QString& filePath() const { return path_; }
    QString keyFilePath() const;

    // Missing keys give the defaults. A protected password that does not open (its key
    // file lost) reads as empty and `problem` says why.
    LoginFields read(QString* problem = nullptr) const;
    // Empty on success, else what went wrong; a failure leaves the file as it was.
    QString write(const LoginFields& fields) const;

private:
    QString path_;
};

} // namespace kmx::disp
