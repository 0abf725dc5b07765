// The remote-configuration port of the remote page: Button1 opens it (refused while a modem
// is on USB) and closes it; the remote session does the rest.
#include "form1.h"

#include "common/inifile.h"
#include "configurator/net/remote/allowlist.h"
#include "limitedit.h"
#include "linkhost.h"
#include "remotepage.h"

#include "configurator/config/editrules.h"

void TForm1::Button1Click()
{
    kmx::RemoteConfig& remote = link_->remote();
    if (remotePage->buttonTag() == 1) {
        remote.close();
        return;
    }
    const QString text = remotePage->RconfPort->text();
    const auto port = kmx::config::UserStrToInt(text.toStdString());
    if (!port) {
        showError(QString::fromStdString(port.error()));
        return;
    }
    if (*port < 1 || *port > 65535) {
        showError(QString::fromStdString(languageFile().GetString("Window", "BadRemotePort",
                                                                  "%1: номер порта от 1 до 65535"))
                      .arg(text));
        return;
    }
    // Who may call: "RemoteAllow" of the settings file (networks, ADDRESS[/BITS]).
    auto allowed = kmx::AllowList::parse(
        kmx::IniFile(settingsPath_.toStdString()).readString("Settings", "RemoteAllow"));
    if (!allowed) {
        showError(QString::fromStdString("RemoteAllow: " + allowed.error()));
        return;
    }
    remote.setAllowed(std::move(*allowed));
    const auto opened = remote.open(static_cast<std::uint16_t>(*port));
    if (opened.result == kmx::RemoteConfig::Opened::Failed)
        showError(QString("%1: %2").arg(text, QString::fromStdString(opened.error)));
}
