#pragma once
// The configuration cloud as the window runs it: the exchange with the configuration
// server over one client connection, the temporary file temp.fcg in the home folder, and
// what the window shows of each outcome.
#include "configurator/net/config_exchange.h"
#include "configurator/net/qt_net_transport.h"

#include <QString>

class TForm1;

class CloudHost final : public kmx::net::ConfigExchangeEvents
{
public:
    explicit CloudHost(TForm1& form);

    // The current configuration saved to temp.fcg and stored under the key; a key that is
    // empty or not an IMEI is refused with a message before anything is sent.
    // With a site key the configuration goes to the site's namespace.
    void upload(const QString& key, const QString& siteKey = {});
    // The configuration stored under the key fetched into temp.fcg and opened.
    void download(const QString& key, const QString& siteKey = {});
    // The one-second tick: a stalled exchange is ended.
    void secondTick() { exchange_.secondTick(); }
    bool busy() const { return exchange_.busy(); }
    kmx::net::ConfigExchange& exchange() { return exchange_; }
    // temp.fcg in the home folder.
    QString tempFile() const;

    // ConfigExchangeEvents
    void uploadStored() override;
    void configurationReceived(const std::string& fileBytes) override;
    void configurationNotStored() override;
    void configurationUnreadable(const std::string& problem) override;
    void exchangeFailed(bool upload, int socketCode, const std::string& text) override;

private:
    // The endpoint from the settings read at start.
    kmx::net::ServerEndpoint server() const;
    // A refused start reported; true when the exchange began.
    bool started(kmx::net::ConfigExchange::Start start);
    kmx::Expected<std::string> savedConfiguration();

    TForm1& form_;
    kmx::net::QtNetTransport transport_;
    kmx::net::ConfigExchange exchange_;
};
