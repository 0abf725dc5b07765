/*
 * Connects the window to the configuration exchange. upload and download report a refused start as
 * a message. Otherwise they hand the exchange a server endpoint and, for upload, a callback that
 * saves the current controls to temp.fcg and returns its bytes. The exchange reports back through
 * the event methods here, and each turns its outcome into a message on the window. A received
 * configuration is first written to temp.fcg and then opened from there.
 */
#include "cloudhost.h"

#include "form1.h"

#include "common/atomicfile.h"
#include "configurator/config/configfile.h"
#include "configurator/shell/lang/language_file.h"

#include <QFile>

namespace
{

// Builds "path: what: Qt error text" for a file that failed to open or read.
std::string problemText(const QFile& file, const std::string& what)
{
    return file.fileName().toStdString() + ": " + what + ": " + file.errorString().toStdString();
}

} // namespace

// exchange_ takes transport_ by reference. Members are built in declaration order, and transport_
// is declared first, so it exists before exchange_ is constructed.
CloudHost::CloudHost(TForm1& form) : form_(form), exchange_(transport_, *this) {}

QString CloudHost::tempFile() const
{
    return form_.homeFolder() + "/temp.fcg";
}

kmx::net::ServerEndpoint CloudHost::server() const
{
    return {form_.updServer().toStdString(), static_cast<std::uint16_t>(form_.confPort())};
}

bool CloudHost::started(kmx::net::ConfigExchange::Start start)
{
    using Start = kmx::net::ConfigExchange::Start;
    // Only these three refusals show a message. Any other refused value returns false silently,
    // and Started returns true with no message.
    if (start == Start::EmptyKey)
        form_.MessageShow(QString::fromStdString(
            form_.languageFile().GetString("Cloud", "EmptyImei", "Поле ввода пустое")));
    else if (start == Start::BadKey)
        form_.MessageShow(QString::fromStdString(form_.languageFile().GetString(
            "Cloud", "BadImei",
            "IMEI модема: только цифры, не более 15//\\ Modem IMEI: digits only, at most 15")));
    else if (start == Start::BadSiteKey)
        form_.MessageShow(QString::fromStdString(form_.languageFile().GetString(
            "Cloud", "BadSiteKey",
            "Ключ сайта: от 8 до 64 печатных символов без пробелов, \"#\", \":\" и \",\"//\\ "
            "Site key: 8 to 64 printable characters without spaces, \"#\", \":\" and \",\"")));
    return start == Start::Started;
}

void CloudHost::upload(const QString& key, const QString& siteKey)
{
    // The configuration is not saved here. savedConfiguration runs only if the exchange calls the
    // lambda. The bool from started is dropped because any refusal was already shown.
    started(exchange_.upload(
        server(), key.toStdString(), [this] { return savedConfiguration(); },
        siteKey.toStdString()));
}

void CloudHost::download(const QString& key, const QString& siteKey)
{
    started(exchange_.download(server(), key.toStdString(), siteKey.toStdString()));
}

kmx::Expected<std::string> CloudHost::savedConfiguration()
{
    using Result = kmx::Expected<std::string>;
    const QString path = tempFile();
    // The controls are copied into the model first, so the file holds what is on screen.
    form_.controlsToModel();
    kmx::config::ConfigImage& image = form_.configImage();
    const auto saved =
        kmx::config::SaveConfigToFile(path.toStdString(), form_.params(), image, form_.clock);
    // A Build fault is reported as its message alone. Any other save fault gets the path in front,
    // as "<home>/temp.fcg: <message>".
    if (!saved && saved.error().code == kmx::config::FileFault::Build)
        return Result::failure(saved.error().message);
    if (!saved)
        return Result::failure(path.toStdString() + ": " + saved.error().message);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(problemText(file, "cannot be read"));
    // The whole file is returned as bytes in a std::string; QByteArray::toStdString keeps any zero
    // bytes.
    return file.readAll().toStdString();
}

void CloudHost::uploadStored()
{
    form_.MessageShow(form_.GetMessageA(44));
}

void CloudHost::configurationReceived(const std::string& fileBytes)
{
    const QString path = tempFile();
    // The received bytes must land in temp.fcg before it can be opened. A failed write stops here
    // with message 38 and the writer's text.
    const auto saved = kmx::replaceFileContents(path.toStdString(), kmx::asBytes(fileBytes));
    if (!saved) {
        form_.MessageShow(form_.GetMessageA(38) + "\n" + QString::fromStdString(saved.error()));
        return;
    }
    // Opened shows message 50 and NotOpened message 65. NotConfiguration adds nothing of its own.
    switch (form_.openConfigFile(path)) {
    case TForm1::ConfigOpen::Opened:
        form_.MessageShow(form_.GetMessageA(50));
        break;
    case TForm1::ConfigOpen::NotConfiguration:
        break; // the opening has said so
    case TForm1::ConfigOpen::NotOpened:
        form_.MessageShow(form_.GetMessageA(65));
        break;
    }
}

void CloudHost::configurationNotStored()
{
    form_.MessageShow(form_.GetMessageA(41));
}

void CloudHost::configurationUnreadable(const std::string& problem)
{
    form_.MessageShow(form_.GetMessageA(38) + "\n" + QString::fromStdString(problem));
}

void CloudHost::exchangeFailed(bool upload, int socketCode, const std::string& text)
{
    const QString detail = QString::fromStdString(text);
    // A negative code means there is no socket error number, so only the exchange's text is shown.
    // Otherwise, for example, code 5 on upload gives "Error upload server 5 (text)".
    if (socketCode < 0) {
        form_.MessageShow(detail);
        return;
    }
    form_.MessageShow(
        QString(upload ? "Error upload server %1" : "Error download server %1").arg(socketCode) +
        " (" + detail + ")");
}
