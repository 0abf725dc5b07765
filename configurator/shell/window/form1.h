#pragma once
// The configurator's main window: a frameless window with its own caption bar, a menu of
// eleven pictures, a stack of pages with hidden tabs and the in-window message panel.
// It owns the process-wide values (port name, language, config path, last user
// operation) and wires the components' events to its handlers.
#include "settingshost.h"
#include "windowdialogs.h"

#include "configurator/config/configfile.h"
#include "configurator/config/configimage.h"
#include "configurator/config/paramset.h"
#include "configurator/devicelink/firmware_update.h"
#include "configurator/devicelink/monitoring_firmware_query.h"
#include "configurator/devicelink/monitoring_record.h"
#include "configurator/devicelink/monitoring_texts.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class CaptionBar;
class MessagePanel;
class PictureLabel;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class MonitoringPage;
class QFrame;
class QStackedWidget;
class QCheckBox;
class QTableWidget;
class SettingsPage;
class RemotePage;
class FirmwarePage;
class CloudPage;
class CloudHost;
class UpdateHost;
class OfferPanel;
class LinkHost;
namespace kmx
{
class DeviceLink;
}

class TForm1 : public QWidget, public SettingsHost
{
    Q_OBJECT
public:
    // homeFolder: where the language file lies and the Log folder goes.
    explicit TForm1(const QString& homeFolder, QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr int kClientWidth = 727;
    static constexpr int kClientHeight = 587;
    static constexpr int kPageCount = 5;
    static constexpr int kMenuCount = 11;

    // --- Message panel ---
    void MessageShow(const QString& text) override;
    // total 0: running mode with a limit of value ticks; otherwise value/total percent
    // and 15 ticks. text "0" keeps the previous text.
    void ProgressStart(unsigned value, unsigned total, const QString& text);
    void TimerProgressTimer();
    void ProgressEnd(const QString& text);
    void OKMESClick();
    void Button2Click();
    // The password page: OK (or Enter in PassEdit) sends the typed number as the password.
    void PassButOKClick();
    void PassEditKeyPress(QChar key);
    // The transparent channel of the remote page: TransBaud limited to 9600..115200 and
    // written back, then sent with the port chosen in TransPort.
    void OpenTransPortClick();
    // Opens the remote-configuration port on RconfPort (tag 0) or closes it (tag 1).
    void Button1Click();
    // The networks that may call (RemoteAllow, when its editing ends and before the port
    // opens): checked as kmxcfg --allow checks them, then saved and used for the next caller.
    // A bad entry is named in the error box and nothing is saved: false.
    bool RemoteAllowApply();
    // The password page with PassEdit preset to "1".
    void showPasswordPage();

    // --- Pages and menu ---
    void SelectPage(int index);
    // The page shown, or -1 when none is.
    int ActivePageIndex() const;
    void ButtonEnabled(bool connected);
    void LoadMenuImages();
    void MenuImageClick(int tag);
    void MinzImageClick();
    void CloseImageClick();
    // The file menu, on the right button of the open and save pictures: open a
    // configuration file, or open one of the modem backups made before every write.
    QMenu* FileMenu = nullptr;
    void OpenBackupsClick();

    // The device link (search, identification, commands).
    kmx::DeviceLink& deviceLink();
    LinkHost& linkHost() { return *link_; }

    // --- Life cycle ---
    void FormShow();
    void FormClose();
    // The monitoring value table emptied and its rows numbered again.
    void clearMonitoringGrid();

    // --- Monitoring ---
    // Redraws the monitoring page from the record, after every monitoring answer.
    void Refresh_Data(const kmx::monitoring::RecordBuffer& record);
    // The last record shown, if any.
    const std::optional<kmx::monitoring::MonitoringRecord>& lastMonitoringRecord() const
    {
        return lastRecord_;
    }
    // Records shown since the window started.
    int monitoringRecordsShown() const { return recordsShown_; }
    // "Копировать": the IMEI of the label LIMEIGSM to the clipboard.
    void CopyIMEIClick();
    // Puts another firmware question in the update client's place (tests count them).
    void setFirmwareVersionQuery(std::unique_ptr<kmx::monitoring::FirmwareVersionQuery> query);

    // --- Cloud service and updates ---
    // "Отправить конфигурацию на сервер": the current configuration stored under the
    // IMEI of IMEICLOUD ("Поле ввода пустое" when it is empty).
    void UploadConfigButtonClick();
    // "Загрузить конфигурацию с сервера": the configuration stored under the IMEI fetched
    // and opened as the current configuration.
    void DownloadConfigButtonClick();
    // A write into the modem succeeded: with AutoSendConfig checked, the upload follows.
    void configurationWritten();
    // The questions to the update server: the newest firmware for the attached modem (once
    // per connection and by "Запрос прошивки"), the newest configurator (at start).
    void GetFirmwareVersionFromServer();
    void GetConfiguratorVersionFromServer();
    // "Выполнить" of the offer panel: the offered file downloaded, then the chosen action.
    void Button29Click();
    // The offer panel's close picture.
    void Image4Click();
    // The search timer's one-second tick: the device search, then the network time-outs.
    void Find_deviceTimer();
    CloudHost& cloudHost() { return *cloud_; }
    UpdateHost& updateHost() { return *updates_; }

    // --- Firmware page ---
    // The link session's firmware update, which the page's buttons run.
    kmx::FirmwareUpdate& firmware();
    // "Открыть файл прошивки": the file dialog, then OpenFWFileSTM with the chosen file.
    void Open_fwClick();
    // Opens and checks a firmware file and fills the page; a refused file shows why (a
    // wrong magic M13, another family M12, a file cut short or unreadable with its reason)
    // and leaves programming disabled. True when the file was taken.
    bool OpenFWFileSTM(const QString& path);
    // A checked firmware file is open.
    bool firmwareValidated();
    // The page emptied when it is shown, unless an update runs.
    void TabSheet9Show();
    // "Программирование": the update started (through the bootloader on the serial link).
    void Program_flashClick();
    // "Войти в режим Загрузчик": the modem restarted into its bootloader.
    void RebootinBootClick();
    // "Запрос прошивки": the update server asked for the modem's newest firmware.
    void GetfirmwareClick();
    // A validated file's path and the labels FWVer ... FWbuild; BootVer and the bar shown.
    void showFirmwareFile(const QString& path,
                          const std::vector<kmx::monitoring::ControlText>& labels);
    // The labels of the open file and the bootloader's version again, after a language
    // switch.
    void showFirmwareFileTexts();

    // --- Process-wide values ---
    const QString& language() const { return language_; }
    const QString& comPortName() const { return comPort_; }
    void setComPortName(const QString& name) { comPort_ = name; }
    const QString& configPath() const { return configPath_; }
    int lastUserOperation() const;
    const QString& settingsPath() const { return settingsPath_; }
    const QString& homeFolder() const { return homeFolder_; }
    const QString& logFolder() const { return logFolder_; }
    const QString& updServer() const { return updServer_; }
    int updPort() const { return updPort_; }
    int confPort() const { return confPort_; }

    // --- Settings file ---
    void ReadFormSettings();
    void SaveFormSettings();
    // The stored access password of the modem with this IMEI, 0 when none.
    unsigned StoredPassword(const QString& imei) const;

    // Replaceable desktop functions (tests put their own).
    WindowDialogs dialogs;

    // Progress state, read by tests and the screenshots.
    int progressTick() const;
    int progressLimit() const;
    int progressParts() const;
    bool progressRunning() const;
    // The progress page and its end as the link session's watch shows them.
    void showProgress(unsigned value, unsigned total, const QString& text);
    void hideProgress(const QString& text);

    // --- Controls ---
    QFrame* Panel7 = nullptr;
    QFrame* Panel8 = nullptr;
    CaptionBar* Panel9 = nullptr;
    QFrame* Panel6 = nullptr;
    std::array<PictureLabel*, kMenuCount> MImage{};
    PictureLabel* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* LConfigPath = nullptr;
    QFrame* Panel1 = nullptr;
    QStackedWidget* RzPageControl1 = nullptr;
    MessagePanel* MESPANEL = nullptr;
    OfferPanel* Panel32 = nullptr;
    QCheckBox* AutoSendConfig = nullptr;
    // The automatic update questions (at start, at each modem connection) are asked.
    QCheckBox* AutoUpdateCheck = nullptr;
    QTableWidget* ModDataGrid = nullptr;
    QPlainTextEdit* LOG_memo = nullptr;
    QLineEdit* IMEICLOUD = nullptr;
    std::string storedCloudKey_;          // the site key as the settings file held it at start
    std::string remoteAllowSaved_;        // RemoteAllow as the settings file holds it
    bool remoteAllowComplaining_ = false; // its error box is up (it takes the focus)
    MonitoringPage* monitoringPage = nullptr;

    SettingsPage* settingsPage = nullptr;
    RemotePage* remotePage = nullptr;
    FirmwarePage* firmwarePage = nullptr;
    CloudPage* cloudPage = nullptr;

    // --- Language ---
    QString GetMessageA(int n) const;
    QString GetString(const QString& section, const QString& key) const;
    // The update offer panel's questions, in the current language.
    QString firmwareOfferQuestion() const;
    QString configuratorOfferQuestion() const;
    void SetLanguage(const QString& language);
    void LangImageClick();
    // "2.1.3.0" is shown as "2.1.3".
    static QString captionVersion(const QString& version);
    const kmx::monitoring::MonitoringCaptions& monitoringCaptions() const
    {
        return monitoringCaptions_;
    }

    // --- Configuration ---
    // Takes the controls' values into the parameter set and builds the image; false
    // (after the error box) when a number does not convert.
    bool ReadConfigFromObjects();
    // Shows the parameter set (from the image) in the controls.
    void WriteConfigToObjects();
    void Load_default();
    // Configuration files: false when the file could not be opened (nothing changed).
    bool OpenFromFile(const QString& path);
    // The same, telling a file that is no configuration (reported, nothing changed) from
    // one that was opened.
    enum class ConfigOpen { NotOpened, NotConfiguration, Opened };
    ConfigOpen openConfigFile(const QString& path);
    void OpenConfig();
    void SaveConfig();
    void SetConfigPath(const QString& path);
    const kmx::config::ConfigImage& image() const { return image_; }
    kmx::config::ConfigImage& configImage() { return image_; }
    // A block read from the modem (0 main, 1 Modbus) applied to the parameter set and the
    // controls; what the block does not carry keeps the controls' values.
    void applyDeviceBlock(int block);
    // The configuration on screen differs from the last one read, written, opened or saved.
    bool unsavedEdits();
    // The configuration on screen is now the one kept in the modem or a file.
    void configurationKept();
    // A write has started with what is on screen; it is kept once the modem took it.
    void configurationWriteStarted();
    void configurationWriteSucceeded();
    // Closing with unsaved edits asks once: save to a file, discard or cancel. True when
    // the window may close.
    bool confirmClose();
    // The clock stamped into a built main block (tests fix it).
    kmx::config::LocalClock clock = kmx::config::systemLocalSeconds;
    void controlsToModel();
    void modelToControls();

    // SettingsHost
    kmx::config::ParamSet& params() override { return params_; }
    void showError(const QString& text) override;
    kmx::LanguageFile languageFile() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildFrame();
    void buildMenu();
    void buildFileMenu();
    void buildPages();
    QWidget* buildMonitoringPage();
    QWidget* buildFirmwarePage();
    QWidget* buildCloudPage();
    void showMonitoringCaptions();
    // pageOnly: the labels of the monitoring page, not the caption or the cloud page.
    void showMonitoringTexts(const kmx::monitoring::PageTexts& page, bool pageOnly);
    kmx::monitoring::PageTexts monitoringTexts(const kmx::monitoring::MonitoringRecord& record);

    QString homeFolder_;
    QString logFolder_;
    QString settingsPath_;
    QString language_ = "russian";
    QString comPort_ = "COM1";
    QString configPath_;
    QString version_ = "1.0.0";
    QString updServer_;
    int updPort_ = 10500;
    int confPort_ = 10890;

    kmx::config::ParamSet params_;
    kmx::config::ConfigImage image_;
    kmx::monitoring::MonitoringCaptions monitoringCaptions_;
    std::optional<kmx::monitoring::MonitoringRecord> lastRecord_; // the last one shown
    int recordsShown_ = 0;
    std::unique_ptr<kmx::monitoring::FirmwareVersionQuery> replacedQuery_;
    kmx::monitoring::FirmwareVersionQuery* firmwareQuery_ = nullptr; // the update client's

    std::unique_ptr<LinkHost> link_;
    std::unique_ptr<CloudHost> cloud_;
    std::unique_ptr<UpdateHost> updates_;
    std::optional<kmx::config::ParamSet> kept_;    // as last read, written, opened or saved
    std::optional<kmx::config::ParamSet> writing_; // as the write under way sends it
    bool autoUpdateCheckRead_ = true;
    bool shown_ = false;
    bool closed_ = false;
};
