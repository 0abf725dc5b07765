// Applying the current language to the whole window, and the language picture.
#include "captionbar.h"
#include "captiontable.h"
#include "cloudpage.h"
#include "form1.h"
#include "linkhost.h"
#include "picturelabel.h"
#include "remotepage.h"
#include "windowtexts.h"

#include "configurator/shell/lang/language_file.h"
#include "kmx_version.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace
{

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Caption of a control of any kind; a page of a tab control takes it as its tab text.
void setCaption(QWidget* root, const QString& name, const QString& text)
{
    const int hash = name.indexOf('#');
    if (hash > 0) {
        // "LIST#n": item n of a drop-down list.
        auto* combo = root->findChild<QComboBox*>(name.left(hash));
        const int item = name.mid(hash + 1).toInt();
        if (combo && item < combo->count())
            combo->setItemText(item, text);
        return;
    }
    QWidget* w = root->findChild<QWidget*>(name);
    if (!w)
        return;
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (w->property("caption").isValid())
        w->setProperty("caption", text);
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            const int index = tabs->indexOf(w);
            if (index >= 0)
                tabs->setTabText(index, text);
            break;
        }
    }
}

} // namespace

QString TForm1::captionVersion(const QString& version)
{
    return version.left(std::max<qsizetype>(0, version.size() - 2));
}

kmx::LanguageFile TForm1::languageFile() const
{
    return kmx::LanguageFile(kmx::LanguageFile::locate(homeFolder_.toStdString()),
                             language_.toStdString());
}

QString TForm1::GetMessageA(int n) const
{
    return qs(languageFile().GetMessageA(n));
}

QString TForm1::GetString(const QString& section, const QString& key) const
{
    return qs(languageFile().GetString(section.toStdString(), key.toStdString()));
}

QString TForm1::firmwareOfferQuestion() const
{
    return qs(languageFile().GetString(
        "Window", "FirmwareOffer", "На сервере доступна новая версия прошивки. Хотите скачать?"));
}

QString TForm1::configuratorOfferQuestion() const
{
    return qs(languageFile().GetString(
        "Window", "ConfiguratorOffer",
        "На сервере доступна новая версия конфигуратора. Хотите скачать?"));
}

void TForm1::SetLanguage(const QString& language)
{
    language_ = language;
    link_->setLanguage(language_.toStdString());
    // Read once for the whole window: every caption, hint and list below comes from it.
    const kmx::LanguageFile lang = languageFile().loaded();
    const bool english = lang.isEnglish();

    Panel9->LangImage->setPicture(english ? ":/kmx/lang_ru.svg" : ":/kmx/lang_en.svg");
    version_ = KMX_VERSION_STRING;
    Panel9->FormCaption->setText(qs(lang.GetString("Header", "Caption", "Конфигуратор")) +
                                 " Velmora KMX 232/485 v." + captionVersion(version_));

    Panel9->LangImage->setToolTip(qs(lang.GetString("Header", "Lang", "English")));
    Panel9->CloseImage->setToolTip(qs(lang.GetString("Header", "Close", "Закрыть")));
    Panel9->MinzImage->setToolTip(qs(lang.GetString("Header", "Minimize", "Свернуть")));
    const auto& hints = menuHints();
    for (int i = 0; i < kMenuCount; ++i) {
        const std::string key(hints[i].key);
        MImage[i]->setToolTip(qs(lang.GetString("Menu", key, std::string(hints[i].fallback))));
    }

    monitoringCaptions_ = kmx::monitoring::readMonitoringCaptions(lang);
    showMonitoringCaptions();
    showFirmwareFileTexts();

    for (const CaptionEntry& entry : stringsCaptions()) {
        const QString text = qs(lang.GetString("Strings", std::string(entry.key)));
        for (const CaptionTarget& target : entry.targets)
            setCaption(this, QString::fromUtf8(target.control.data(), target.control.size()),
                       text + QString::fromUtf8(target.suffix.data(), target.suffix.size()));
    }

    // The captions of the pages that the table above does not name.
    applyWindowTexts(*this, lang);
    setProperty(WindowDialogs::kAnswerTexts,
                QStringList{qs(lang.GetString("Window", "QuestionYes", "Да//\\ Yes")),
                            qs(lang.GetString("Window", "QuestionNo", "Нет//\\ No"))});
    remotePage->RemoteAllow->setPlaceholderText(qs(lang.GetString(
        "Window", "RemoteAllow_Hint",
        "Любой адрес; или сети через запятую: 10.0.0.0/8, 192.0.2.7//\\ Any address; or "
        "networks separated by commas: 10.0.0.0/8, 192.0.2.7")));
    if (remotePage->buttonTag() == 0)
        remotePage->ConfServState->setText(
            qs(lang.GetString("Window", "ConfServState_Closed", "Порт закрыт")));

    for (const ListEntry& entry : languageLists()) {
        QStringList items;
        for (const std::string& item :
             lang.listItems(std::string(entry.section), std::string(entry.prefix)))
            items << qs(item);
        for (std::string_view name : entry.lists) {
            auto* combo = findChild<QComboBox*>(QString::fromUtf8(name.data(), name.size()));
            if (!combo)
                continue;
            const QSignalBlocker block(combo);
            combo->clear();
            combo->addItems(items);
        }
        if (entry.section == "LogicAction") {
            std::vector<std::string> operations;
            for (const QString& item : items)
                operations.push_back(item.toStdString());
            params_.analyzer().setOperationItems(std::move(operations));
        }
    }
    cloudPage->LabelCloudKey->setText(qs(lang.GetString("Cloud", "SiteKey", "Ключ сайта")));
    AutoUpdateCheck->setText(qs(lang.GetString(
        "AutoUpdate", "Check",
        "Проверять обновления на сервере при запуске и подключении модема//\\ Check the "
        "update server at start and when a modem connects")));
    // The label of the default configuration is a catalogue text of the language.
    if (configPath_ == "default.fcg")
        SetConfigPath(configPath_);
}

void TForm1::LangImageClick()
{
    const QString next = language_ == "english" ? "russian" : "english";
    // The parameter set carries every field's text as it stands and every list's index, so
    // the switch changes only item texts: no round trip through the image, which would cut
    // a text to its field, drop a number's leading zeros or stop at a number that does not
    // convert.
    controlsToModel();
    SetLanguage(next);
    modelToControls();
}
