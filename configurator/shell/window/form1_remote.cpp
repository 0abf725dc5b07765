// The remote-configuration port of the remote page: Button1 opens it (refused while a modem
// is on USB) and closes it; the remote session does the rest.
#include "form1.h"

#include "configurator/net/remote/allowlist.h"
#include "formsettings.h"
#include "limitedit.h"
#include "linkhost.h"
#include "remotepage.h"

#include "configurator/config/editrules.h"

// Button1 toggles the port. With tag 1 the port is taken as open and is closed. Otherwise the port
// text must parse and lie between 1 and 65535. The allow list must also check out before anything
// opens.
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
    // A text that parses but is out of range, such as "70000", is refused with a message that
    // names the text as typed.
    if (*port < 1 || *port > 65535) {
        showError(QString::fromStdString(languageFile().GetString("Window", "BadRemotePort",
                                                                  "%1: номер порта от 1 до 65535"))
                      .arg(text));
        return;
    }
    // RemoteAllowApply has already shown its own message, so the port is left closed silently.
    if (!RemoteAllowApply())
        return;
    const auto opened = remote.open(static_cast<std::uint16_t>(*port));
    // Only a Failed result is reported, with the port text in front of the session's reason.
    if (opened.result == kmx::RemoteConfig::Opened::Failed)
        showError(QString("%1: %2").arg(text, QString::fromStdString(opened.error)));
}

// Checks the field and puts its list into effect before saving it. The field is rewritten with the
// list's own text. The file is written only when that text differs from remoteAllowSaved_. The
// function returns false only for a list that does not parse.
bool TForm1::RemoteAllowApply()
{
    const std::string text = remotePage->RemoteAllow->text().toStdString();
    auto allowed = kmx::AllowList::parse(text);
    if (!allowed) {
        // The box takes the focus, which ends the field's editing once more.
        if (!remoteAllowComplaining_) {
            // The flag stops the nested call that arrives while the box is shown from opening a
            // second box.
            remoteAllowComplaining_ = true;
            showError(QString::fromStdString(
                          languageFile().GetString("Window", "BadRemoteAllow",
                                                   "Кто может звонить: «%1» — не адрес и не "
                                                   "сеть (АДРЕС[/БИТЫ]). Ничего не сохранено."))
                          .arg(QString::fromStdString(kmx::AllowList::badEntry(text))));
            remoteAllowComplaining_ = false;
        }
        return false;
    }
    const std::string networks = allowed->text();
    // The list takes effect on the remote port before the save is tried, so a write failure still
    // leaves the new callers in force.
    link_->remote().setAllowed(std::move(*allowed));
    remotePage->RemoteAllow->setText(QString::fromStdString(networks));
    if (networks == remoteAllowSaved_)
        return true;
    if (const auto saved = kmx::FormSettings(settingsPath_.toStdString()).saveRemoteAllow(networks);
        !saved) {
        // The port still takes only these callers; the file keeps what it held.
        MessageShow(QString::fromStdString(
                        languageFile().GetString("Window", "RemoteAllowNotSaved",
                                                 "Кто может звонить: файл настроек не записан "
                                                 "(%1)"))
                        .arg(QString::fromStdString(saved.error())));
        // remoteAllowSaved_ is not updated here, so the next apply tries the write again.
        return true;
    }
    remoteAllowSaved_ = networks;
    return true;
}
