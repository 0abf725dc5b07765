// The window's side of the settings file: process-wide values and controls in and out.
#include "form1.h"
#include "formsettings.h"

#include "cloudpage.h"
#include "remotepage.h"

#include "configurator/net/remote/allowlist.h"

#include <QCheckBox>
#include <QLineEdit>

void TForm1::ReadFormSettings()
{
    const kmx::FormSettingsValues v = kmx::FormSettings(settingsPath_.toStdString()).read();
    language_ = QString::fromStdString(v.language);
    comPort_ = QString::fromStdString(v.comPort);
    configPath_ = QString::fromStdString(v.configPath);
    updServer_ = QString::fromStdString(v.updServer);
    updPort_ = v.updPort;
    confPort_ = v.confPort;
    AutoSendConfig->setChecked(v.autoSendConfig);
    autoUpdateCheckRead_ = v.autoUpdateCheck;
    AutoUpdateCheck->setChecked(v.autoUpdateCheck);
    remoteAllowSaved_ = v.remoteAllow;
    remotePage->RemoteAllow->setText(QString::fromStdString(v.remoteAllow));
    storedCloudKey_ = v.cloudKey;
    cloudPage->CloudKey->setText(QString::fromStdString(v.cloudKey));
    if (!v.cloudKeyProblem.empty())
        MessageShow(QString::fromStdString(v.cloudKeyProblem));
}

void TForm1::SaveFormSettings()
{
    kmx::FormSettingsValues v;
    v.language = language_.toStdString();
    v.comPort = comPort_.toStdString();
    v.configPath = configPath_.toStdString();
    v.autoSendConfig = AutoSendConfig->isChecked();
    v.cloudKey = cloudPage->CloudKey->text().toStdString();
    // A settings file that cannot be written never keeps the window from closing.
    (void)kmx::FormSettings(settingsPath_.toStdString()).save(v, storedCloudKey_);
    // A checked list the field's editing did not finish with is kept too; a bad one never.
    const std::string allow = remotePage->RemoteAllow->text().toStdString();
    if (const auto list = kmx::AllowList::parse(allow); list && list->text() != remoteAllowSaved_)
        (void)kmx::FormSettings(settingsPath_.toStdString()).saveRemoteAllow(list->text());
    // The "Address" section is kept by hand: the key is written only when the check box
    // changed it.
    if (AutoUpdateCheck->isChecked() != autoUpdateCheckRead_)
        (void)kmx::FormSettings(settingsPath_.toStdString())
            .saveAutoUpdateCheck(AutoUpdateCheck->isChecked());
}

unsigned TForm1::StoredPassword(const QString& imei) const
{
    return kmx::FormSettings(settingsPath_.toStdString()).storedPassword(imei.toStdString());
}
