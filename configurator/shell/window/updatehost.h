#pragma once
// The update client as the window runs it: the two questions to the update server (the
// newest firmware for the attached modem, the newest configurator), the offer panel
// Panel32, the download of the offered file into the downloads folder and what follows
// it: the folder named, the firmware flashed into the modem, or a release started once its
// signature is verified.
#include "configurator/devicelink/monitoring_firmware_query.h"
#include "configurator/net/qt_net_transport.h"
#include "configurator/net/release_check.h"
#include "configurator/net/update_fetch.h"
#include "configurator/net/update_query.h"

#include <QString>
#include <functional>
#include <optional>

class TForm1;

class UpdateHost final : public kmx::net::UpdateQueryEvents,
                         public kmx::net::UpdateFetchEvents,
                         public kmx::monitoring::FirmwareVersionQuery
{
public:
    // The firmware stays in the downloads folder, not flashed, and why.
    QString notFlashedText(const std::string& path, const std::string& reason) const;
    // Why a downloaded file was neither flashed nor started, in the language in use.
    enum class Reason { NotChecked, NoSignature, BadSignature, NotRelease };
    std::string reasonText(Reason reason) const;
    explicit UpdateHost(TForm1& form);

    // Both questions are asked only while the machine is online (KMX_ONLINE decides in
    // tests).
    // The automatic questions, unless AutoUpdateCheck is off: an unreachable server is
    // noted once per run as a line of the monitoring page's log, never as a box.
    void GetFirmwareVersionFromServer() override;
    // "Запрос прошивки": asked by the user, so a failure is shown in the message panel.
    void askFirmwareForUser();
    void GetConfiguratorVersionFromServer();
    // "Выполнить": the offered file downloaded.
    void startDownload();
    // The one-second tick: the question's answer time-out, a stalled download.
    void secondTick();
    kmx::net::UpdateQuery& query() { return query_; }
    bool downloading() const { return fetch_.busy(); }

    // Where downloads go (the downloads folder under the application-data folder), the
    // publisher key releases are checked against (the one built in), and how a verified
    // release is started; tests put their own.
    QString downloadsFolder;
    std::optional<kmx::release::PublicKey> publisherKey;
    std::function<kmx::Expected<bool>(const std::string& path,
                                      const kmx::net::ReleaseExpectation& expected)>
        startRelease;

    // UpdateQueryEvents
    void firmwareOffered(const std::string& answer) override;
    void configuratorOffered(const std::string& answer) override;
    void queryFailed(int socketCode, const std::string& text) override;
    // UpdateFetchEvents
    void downloadConnected() override;
    void downloadStarted(std::uint64_t size) override;
    void downloadProgress(int percent) override;
    void downloadSaved(const std::string& path) override;
    void downloadNotOnServer() override;
    void downloadFailed(int socketCode, const std::string& text) override;
    void releaseChecked(const std::string& path, const kmx::Expected<bool>& verdict) override;
    // A downloaded firmware and its signature: flashed only when the publisher signed it.
    void signedFileChecked(const std::string& path, const kmx::Expected<bool>& verdict) override;

private:
    kmx::net::ServerEndpoint server() const;
    // Label431's text.
    void progressText(const QString& text);
    // "Файл NAME сохранен в папке FOLDER".
    QString savedText(const std::string& path) const;
    // The same, and why the downloaded program was not started.
    QString notStartedText(const std::string& path, const std::string& reason) const;
    void endDownload();
    std::string offeredName_; // the name asked for by the running download

    bool autoChecks() const;

    TForm1& form_;
    bool userAsked_ = false;        // the question under way was the user's
    bool unreachableNoted_ = false; // an automatic question's failure was noted this run
    kmx::net::QtNetTransport queryTransport_;
    kmx::net::QtNetTransport fileTransport_;
    kmx::net::QtNetTransport signatureTransport_;
    kmx::net::UpdateQuery query_;
    kmx::net::UpdateFetch fetch_;
};
