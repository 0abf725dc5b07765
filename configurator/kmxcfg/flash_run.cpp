/*
 * Drives one firmware update through a ConsoleLink. The constructor routes the console's callbacks
 * and the update's end hook into this object. begin() then either gives the password first or
 * starts the update at once, and ended() and modemAccepted() turn the outcome into an exit status.
 * A one-second QTimer counts idle seconds during waits that the update's own time-out does not
 * cover, and fails the run once they pass --timeout. succeed() and fail() end the run; done_ lets
 * the first of them win, so later hooks or ticks change nothing.
 */
#include "flash_run.h"

#include <cstdio>
#include <unistd.h>

#include "console_link.h"

namespace kmxcfg
{

namespace
{
constexpr int kBarWidth = 40;
} // namespace

FlashRun::FlashRun(ConsoleLink& console, std::string path, std::optional<bool> resume)
    : console_(console), path_(std::move(path)), resume_(resume), bar_(::isatty(2) == 1)
{
    // A 1000 ms tick makes each watch() call one second, which idleSeconds_ counts against
    // options().timeout given in seconds.
    watch_.setInterval(1000);
    QObject::connect(&watch_, &QTimer::timeout, [this] { watch(); });
    console_.operationOnBootloader = true;
    console_.wholeRunLimited = false; // the firmware time-out and the idle limit below
    console_.onMessage = [this](const std::string& text) { messages_.push_back(text); };
    console_.onFirmwareProgress = [this](int percent) { showProgress(percent); };
    console_.onQuestion = [this](const std::string& q) { return answerResume(q); };
    console_.onModemAccepted = [this] { modemAccepted(); };
    console_.session().firmware().setEndHook(
        [this](kmx::FirmwareEnd how, const std::string& text) { ended(how, text); });
}

void FlashRun::begin()
{
    kmx::LinkSession& session = console_.session();
    const auto password = console_.options().password;
    // A modem protected by a password ignores the restart into its bootloader until it has
    // been given the password.
    if (!password || session.state().bootloader) {
        startUpdate();
        return;
    }
    awaitingPassword_ = true;
    session.setOperationEndHook([this](bool ok, const std::string& text) {
        // The flag lets only the first operation end after the password start the update or fail
        // the run; later ends of other operations pass through.
        if (!awaitingPassword_)
            return;
        awaitingPassword_ = false;
        if (ok)
            startUpdate();
        else
            fail(1, text);
    });
    session.sendPassword(*password);
    watch_.start();
}

void FlashRun::startUpdate()
{
    kmx::FirmwareUpdate& firmware = console_.session().firmware();
    messages_.clear();
    // Cleared first so that a refusal reports the message openFile itself produced, or a generic
    // text if it gave none. It is cleared again after a good open so that fail() does not replay
    // those messages.
    if (!firmware.openFile(path_)) {
        fail(2, messages_.empty() ? "the firmware file was refused" : messages_.back());
        return;
    }
    messages_.clear();
    firmware.start();
    watch_.start();
}

void FlashRun::ended(kmx::FirmwareEnd how, const std::string& text)
{
    using kmx::FirmwareEnd;
    switch (how) {
    case FirmwareEnd::Flashed:
        // Done once the modem runs its application again.
        endProgress();
        // Success now waits for modemAccepted(); the count restarts so the wait for the
        // application gets the full limit.
        awaitingApplication_ = true;
        idleSeconds_ = 0;
        flashedText_ = text;
        break;
    case FirmwareEnd::Delivered:
        succeed(text);
        break;
    case FirmwareEnd::ApplicationMode:
        fail(1, "the modem answered in application mode instead of its bootloader: no firmware "
                "was written (a modem protected by a password restarts only once --password "
                "has given it)");
        break;
    default:
        fail(1, text);
        break;
    }
}

void FlashRun::modemAccepted()
{
    if (awaitingApplication_)
        succeed(flashedText_);
}

void FlashRun::watch()
{
    const kmx::FirmwareUpdate& firmware = console_.session().firmware();
    const double limit = console_.options().timeout;
    // Only waits that no firmware time-out covers are counted: the bootloader coming up,
    // its answers before the first block, the application coming back.
    if (awaitingApplication_ || awaitingPassword_ ||
        (firmware.flashing() && firmware.timeoutLeft() == 0))
        ++idleSeconds_;
    else
        idleSeconds_ = 0;
    // The test is "<=", so with --timeout 10 the run fails on the 11th idle tick.
    if (idleSeconds_ <= limit)
        return;
    char text[160];
    std::snprintf(text, sizeof text,
                  awaitingApplication_
                      ? "the firmware was written, but the modem did not answer in application "
                        "mode within %g s"
                  : awaitingPassword_ ? "the modem did not answer the password within %g s"
                                      : "the modem's bootloader did not answer within %g s",
                  limit);
    // The session's update is ended before the failure is reported, so it stops sending and
    // waiting.
    console_.session().firmware().endUpdate();
    fail(1, text);
}

void FlashRun::showProgress(int percent)
{
    // Repeated percentages are dropped, so non-terminal output has at most one line per value.
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    if (bar_) {
        // Integer division: 37% fills 37*40/100 = 14 of the 40 cells, and 100% fills all 40.
        const int filled = percent * kBarWidth / 100;
        std::fprintf(
            stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
            std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
        progressOpen_ = true;
    } else {
        std::fprintf(stderr, "%d%%\n", percent);
    }
    std::fflush(stderr);
}

void FlashRun::endProgress()
{
    // A bar line ends without a newline, so one is added before any other output; plain lines need
    // none.
    if (progressOpen_)
        std::fputc('\n', stderr);
    progressOpen_ = false;
}

bool FlashRun::answerResume(const std::string& question)
{
    endProgress();
    if (resume_) {
        std::fprintf(stderr, "%s: %s\n", question.c_str(), *resume_ ? "yes" : "no");
        return *resume_;
    }
    // The terminal is opened directly, so the question reaches the user even with standard input
    // or error redirected. Any answer not starting with y or Y, and end of input, means no.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) {
        std::fprintf(stderr,
                     "%s\nkmxcfg flash: no terminal to ask on: the transfer starts from the "
                     "beginning (--yes resumes it)\n",
                     question.c_str());
        return false;
    }
    std::fprintf(tty, "%s? [y/N] ", question.c_str());
    std::fflush(tty);
    char line[64] = {};
    const bool yes = std::fgets(line, sizeof line, tty) && (line[0] == 'y' || line[0] == 'Y');
    std::fclose(tty);
    return yes;
}

void FlashRun::succeed(const std::string& text)
{
    // Ignores any call after the run has already ended.
    if (done_)
        return;
    done_ = true;
    watch_.stop();
    endProgress();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    console_.quit(0);
}

void FlashRun::fail(int status, const std::string& text)
{
    if (done_)
        return;
    done_ = true;
    watch_.stop();
    endProgress();
    // What the update showed on its way (an error status before the time-out, say), then why
    // it ended.
    for (const std::string& m : messages_)
        if (m != text)
            printError("flash", m);
    printError("flash", text);
    console_.quit(status);
}

} // namespace kmxcfg
