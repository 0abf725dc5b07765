#pragma once
// One firmware update as kmxcfg runs it, on whatever link the console serves: the session's
// update started once the modem has answered, progress on standard error, the resume
// question answered by --yes/--no or on the terminal, and the exit status:
//   0  serial: the modem answers in application mode again; remote: the last block is taken
//   1  an error status, a time-out, a modem that does not come back, a file cut short
//   2  the file refused when opened for the modem (another family)
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "configurator/devicelink/firmware_update.h"

namespace kmxcfg
{

class ConsoleLink;

class FlashRun
{
public:
    FlashRun(ConsoleLink& console, std::string path, std::optional<bool> resume);

    // The modem has answered: the file is opened for it and the update started.
    void begin();

private:
    void startUpdate();
    void ended(kmx::FirmwareEnd how, const std::string& text);
    void modemAccepted();
    void showProgress(int percent);
    void endProgress();
    bool answerResume(const std::string& question);
    void watch();
    void succeed(const std::string& text);
    void fail(int status, const std::string& text);

    ConsoleLink& console_;
    std::string path_;
    std::optional<bool> resume_;
    QTimer watch_;
    int idleSeconds_ = 0;
    bool awaitingApplication_ = false;
    bool awaitingPassword_ = false;
    bool done_ = false;
    std::string flashedText_;
    int lastPercent_ = -1;
    bool progressOpen_ = false;
    const bool bar_;
    std::vector<std::string> messages_; // shown since the update began
};

} // namespace kmxcfg
