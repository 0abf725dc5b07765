// The device commands: reading and writing the configuration, the password, the restart,
// the transparent channel, the event log, the monitoring record and the self-test.
#include <algorithm>
#include <cstdio>

#include "common/codepage.h"
#include "configuration_editor.h"
#include "configurator/shell/lang/language_file.h"
#include "device_link_view.h"
#include "device_texts.h"
#include "link_session.h"

namespace kmx
{

namespace
{
// Read answer: status, block number, 16-bit count, then the block.
constexpr std::size_t kReadHeader = 4;
// Write request: block number, 16-bit count 512, then the block (515 bytes).
constexpr std::size_t kWriteHeader = 3;
// Answer statuses that the read and write handlers treat apart from success (0) and the other
// errors.
constexpr std::uint8_t kPasswordRequired = 4;
constexpr std::uint8_t kBusy = 5;

// Reads a little-endian 16-bit value at `at`; callers check first that two bytes lie there.
std::uint16_t le16(ByteView p, std::size_t at)
{
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
} // namespace

std::string LinkSession::message(int n) const
{
    return lang_.GetMessageA(n);
}

void LinkSession::registerAnswers()
{
    // Ties each answer the session understands to its command byte, once, from the constructor.
    link_.setAnswerHandler(0x20, [this](ByteView p) { readAnswer(p); });
    link_.setAnswerHandler(0x21, [this](ByteView p) { writeAnswer(p); });
    link_.setAnswerHandler(0x22, [this](ByteView p) {
        // Only a record that takeMonitoringAnswer accepts counts: it resets the stale count and,
        // if the view showed the record as old, tells the view it is current again.
        if (monitoring::takeMonitoringAnswer(record_, p)) {
            ++recordsReceived_;
            pollsSinceRecord_ = 0;
            recordShown_ = true;
            if (recordStale_) {
                recordStale_ = false;
                view_.showMonitoringStale(false);
            }
            view_.showMonitoring(record_);
        }
    });
    link_.setAnswerHandler(0x25, [this](ByteView p) { passwordAnswer(p); });
    link_.setAnswerHandler(0x29, [this](ByteView p) { eventLogAnswer(p); });
    link_.setAnswerHandler(0x34, [this](ByteView p) { transparentAnswer(p); });
    link_.setAnswerHandler(0xC0, [this](ByteView p) { selfTestAnswer(p); });
}

void LinkSession::operationEnded(bool ok, const std::string& text)
{
    if (operationEnd_)
        operationEnd_(ok, text);
}

// --- Menu commands -------------------------------------------------------------------

void LinkSession::beginUserOperation(UserOperation operation)
{
    // Clears passwordRepeated_ so each new command may ask for the password once; the consent
    // survives only when RepeatUserOperation is the caller.
    passwordRepeated_ = false;
    lastOperation_ = operation;
    if (!repeating_)
        consentGiven_ = false;
}

void LinkSession::startRead()
{
    beginUserOperation(ReadOperation);
    ReadFromDevice();
}

void LinkSession::startWrite()
{
    beginUserOperation(WriteOperation);
    LoadToDevice();
}

void LinkSession::startRestart()
{
    beginUserOperation(RestartOperation);
    link_.ResetDevice(0);
}

// Unlike startRestart, this leaves lastOperation_ unchanged, so an accepted password repeats
// whatever was last chosen from the menu.
void LinkSession::requestRestart(std::uint8_t mode)
{
    passwordRepeated_ = false;
    consentGiven_ = false;
    const std::uint8_t payload[1] = {mode};
    link_.SendCommand(0x04, payload);
}

bool LinkSession::consentTo(SendConsent what)
{
    // With no check installed, or a yes already given in this operation, everything goes without
    // asking.
    if (consentGiven_ || !sendCheck_)
        return true;
    // The question may wait on the technician while the link goes on: an operation that
    // ended meanwhile (timed out, the modem gone) sends nothing afterwards.
    const bool watched = progressTimer_.isActive();
    const bool yes = sendCheck_(what);
    // Example: the watch was running and the technician answered after it had stopped; nothing is
    // sent whatever the answer, because the operation has already ended elsewhere.
    if (watched && !progressTimer_.isActive())
        return false;
    if (yes) {
        consentGiven_ = true;
        return true;
    }
    const std::string text =
        lang_.GetString("Remote", "Cancelled",
                        "Отменено: в модем ничего не отправлено//\\ Cancelled: nothing was "
                        "sent to the modem");
    progressEnd(text);
    operationEnded(false, text);
    return false;
}

void LinkSession::RepeatUserOperation()
{
    // repeating_ is set only around the call, so beginUserOperation keeps the consent given for
    // the operation that asked for the password.
    repeating_ = true;
    switch (lastOperation_) {
    case ReadOperation:
        startRead();
        break;
    case WriteOperation:
        startWrite();
        break;
    case RestartOperation:
        startRestart();
        break;
    default:
        break;
    }
    repeating_ = false;
}

void LinkSession::watchOperation(int messageNumber)
{
    watchOperationText(message(messageNumber));
}

void LinkSession::watchOperationText(const std::string& text)
{
    // The first start uses 15, the serial operationLimit. On a remote link the watch is started
    // again with the remote limit of 50 and with operationFlag_ set, which holds back pollOnce
    // until progressEnd clears it.
    progressStart(15, 0, text);
    view_.MessageShow(text);
    if (remoteLink()) {
        operationFlag_ = true;
        progressStart(static_cast<unsigned>(operationLimit()), 0, text);
    }
}

// --- Reading ---------------------------------------------------------------------------

void LinkSession::ReadFromDevice()
{
    // Clearing backupReading_ sends the coming read answers to the editor, not to a backup.
    backupReading_ = false;
    const std::uint8_t mainBlock[1] = {0x00};
    link_.SendCommand(0x20, mainBlock);
    watchOperation(2);
}

void LinkSession::readAnswer(ByteView p)
{
    if (p.empty())
        return;
    if (backupReading_) {
        backupReadAnswer(p);
        return;
    }
    const std::uint8_t status = p[0];
    // GetPassword either sends a stored password or shows the password page; once a password is
    // accepted, the read is repeated.
    if (status == kPasswordRequired) {
        GetPassword('?');
        return;
    }
    if (status == kBusy) {
        progressEnd(message(6));
        operationEnded(false, StatusToText(lang_, status));
        return;
    }
    if (status != 0) {
        const std::string text = StatusToText(lang_, status);
        view_.MessageShow(text);
        operationEnded(false, text);
        return;
    }
    view_.MessageShow(message(6));
    const int block = p.size() > 1 ? p[1] : -1;
    // Block 0 is the main block and its arrival asks for block 1, the Modbus block; a read is
    // finished only when block 1 arrives.
    if (block == 0 || block == 1) {
        std::size_t count = p.size() >= kReadHeader ? le16(p, 2) : 0;
        // Example: a count above kBlockSize is cut to it, and a frame holding only 100 bytes after
        // the header then copies 100.
        if (count > config::kBlockSize) {
            view_.MessageShow(message(5));
            count = config::kBlockSize;
        }
        // Never more than the frame really holds; bytes past the count keep their content.
        count = std::min(count, p.size() - std::min(p.size(), kReadHeader));
        config::Block& target = block == 0 ? editor_.image().main : editor_.image().modbus;
        std::copy_n(p.begin() + kReadHeader, count, target.begin());
        if (block == 0) {
            editor_.applyMainBlock();
            const std::uint8_t modbusBlock[1] = {0x01};
            link_.SendCommand(0x20, modbusBlock);
        } else {
            editor_.applyModbusBlock();
            const std::string done = message(6);
            progressEnd(done);
            // configExchanged and modemImage_ together let the next write on this connection use
            // this read as its backup instead of reading again.
            link_.state().configExchanged = true;
            // What the modem holds now, for the backup before a write on this connection.
            modemImage_ = editor_.image();
            modemImageKnown_ = true;
            modemImageImei_ = monitoring::imeiText(record_);
            operationEnded(true, done);
        }
    } else {
        view_.MessageShow(message(13));
    }
    view_.SelectPage(0);
}

// --- Writing ---------------------------------------------------------------------------

void LinkSession::sendBlock(std::uint8_t block)
{
    const config::Block& data = block == 0 ? editor_.image().main : editor_.image().modbus;
    // Zero-initialised with a fixed layout: block number, count as little-endian kBlockSize, then
    // the whole block at full length.
    std::array<std::uint8_t, kWriteHeader + config::kBlockSize> buffer{};
    buffer[0] = block;
    buffer[1] = static_cast<std::uint8_t>(config::kBlockSize & 0xFF);
    buffer[2] = static_cast<std::uint8_t>(config::kBlockSize >> 8);
    std::copy(data.begin(), data.end(), buffer.begin() + kWriteHeader);
    link_.SendCommand(0x21, buffer);
}

void LinkSession::LoadToDevice()
{
    backupReading_ = false;
    lastBackup_.clear();
    if (!editor_.buildImage())
        return; // a value that does not convert: the editor has said which
    // Consent comes before the backup, so a refused write reads nothing from the modem either.
    if (!consentTo(SendConsent::ConfigurationWrite))
        return;
    // False when the backup read was started (the write then begins from backupReadAnswer) or when
    // the backup failed.
    if (backupBeforeWrite())
        beginWrite();
}

void LinkSession::beginWrite()
{
    // Cleared before the first block goes out, so even a write that stops halfway leaves the
    // modem's content unknown.
    modemImageKnown_ = false; // the modem holds something else from here on
    sendBlock(0);
    watchOperation(3);
    editor_.writeStarted();
}

void LinkSession::writeAnswer(ByteView p)
{
    if (p.empty())
        return;
    const std::uint8_t status = p[0];
    if (status == 0) {
        const int block = p.size() > 1 ? p[1] : -1;
        // The modem acknowledges each block: an acknowledged block 0 sends block 1, and an
        // acknowledged block 1 finishes the write.
        if (block == 0) {
            sendBlock(1);
        } else if (block == 1) {
            std::string done = message(7);
            if (!lastBackup_.empty())
                done += "\n" + backupText("Saved",
                                          "Резервная копия прежней конфигурации: "
                                          "%s//\\ Backup of the previous configuration: %s",
                                          lastBackup_);
            progressEnd(done);
            link_.state().configExchanged = true;
            operationEnded(true, done);
            editor_.writeSucceeded();
        }
    } else if (status == kPasswordRequired) {
        GetPassword('?');
    } else if (status == kBusy) {
        // As a read answered by status 5: the watch ends here instead of timing out.
        progressEnd(message(7));
        operationEnded(false, StatusToText(lang_, status));
    } else {
        const std::string text = StatusToText(lang_, status);
        view_.MessageShow(text);
        operationEnded(false, text);
    }
}

// --- Password --------------------------------------------------------------------------

void LinkSession::GetPassword(char code)
{
    switch (code) {
    case '?': {
        // passwordRepeated_ is set only after an accepted password has started the repeat, so a
        // second '?' within that repeat means the password did not help.
        if (passwordRepeated_) {
            // The modem took its password and still asks for it: asking again would go round
            // for ever. The operation ends here.
            passwordRepeated_ = false;
            const std::string required = StatusToText(lang_, kPasswordRequired);
            progressEnd(required);
            operationEnded(false, required);
            return;
        }
        const std::uint32_t stored =
            passwordLookup_ ? passwordLookup_(monitoring::imeiText(record_)) : 0;
        // Only the low 16 bits are ever sent, so a stored value whose low half is zero counts as
        // no password.
        if ((stored & 0xFFFF) != 0) {
            sendPassword(stored);
            return;
        }
        // The watch ends without text because the password page takes over; the operation counts
        // as failed until a password is accepted and the repeat runs.
        progressEnd("0");
        view_.showPasswordPage();
        operationEnded(false, StatusToText(lang_, kPasswordRequired));
        break;
    }
    case '0': {
        const std::string refused = message(22);
        view_.MessageShow(refused);
        operationEnded(false, refused);
        break;
    }
    case '1':
        view_.MessageShow(message(23));
        // With NoOperation there is nothing to repeat, so the exchange is reported as ended and
        // successful.
        if (lastOperation_ == NoOperation)
            operationEnded(true, message(23)); // nothing to repeat: the exchange ends here
        else {
            RepeatUserOperation();
            // Set after the repeat, because beginUserOperation inside the repeat clears it.
            passwordRepeated_ = true; // once: the repeat must not ask again
        }
        break;
    default:
        break;
    }
}

bool LinkSession::sendPassword(std::int64_t password)
{
    if (!consentTo(SendConsent::Password))
        return false;
    // Example: 70000 (0x11170) goes out as 0x1170, in the bytes 0x70 then 0x11.
    const auto low = static_cast<std::uint16_t>(password & 0xFFFF);
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(low & 0xFF),
                                     static_cast<std::uint8_t>(low >> 8)};
    link_.SendCommand(0x25, payload);
    return true;
}

void LinkSession::passwordAnswer(ByteView p)
{
    if (p.empty())
        return;
    // Status 0 is acceptance; any other status is a refusal.
    GetPassword(p[0] == 0 ? '1' : '0');
}

// --- Transparent channel, self-test, event log ------------------------------------------

std::int64_t LinkSession::openTransparentChannel(int portIndex, std::int64_t baud)
{
    // Example: 300 goes out as 9600 and 230400 as 115200; the clamped rate is returned so the
    // caller can show what was sent.
    baud = std::clamp<std::int64_t>(baud, 9600, 115200);
    const auto b = static_cast<std::uint32_t>(baud);
    // The port index, then the rate as a 32-bit little-endian value.
    const std::uint8_t payload[5] = {
        static_cast<std::uint8_t>(portIndex), static_cast<std::uint8_t>(b & 0xFF),
        static_cast<std::uint8_t>((b >> 8) & 0xFF), static_cast<std::uint8_t>((b >> 16) & 0xFF),
        static_cast<std::uint8_t>(b >> 24)};
    link_.SendCommand(0x34, payload);
    return baud;
}

void LinkSession::transparentAnswer(ByteView p)
{
    if (!p.empty())
        view_.MessageShow(message(p[0] == 0 ? 32 : 27));
}

void LinkSession::selfTestAnswer(ByteView p)
{
    if (p.empty())
        return;
    if (p[0] == 0) {
        view_.MessageShow("Начат процесс тестирования");
    } else if (p[0] == 1 && p.size() >= 5) {
        // Bytes 1 to 4 hold a little-endian 32-bit error code; the IMEI follows as cp1251 text.
        const std::uint32_t code = static_cast<std::uint32_t>(p[1]) | (p[2] << 8) | (p[3] << 16) |
                                   (static_cast<std::uint32_t>(p[4]) << 24);
        // The IMEI ends at its zero byte or with the frame.
        const ByteView rest = p.subspan(5);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        const std::string imei = cp1251ToUtf8(std::string(rest.begin(), end));
        view_.MessageShow("Тестирование завершено. Код ошибки: " + std::to_string(code) +
                          ", IMEI " + imei);
    }
}

void LinkSession::eventLogAnswer(ByteView p)
{
    if (p.empty())
        return;
    // A count larger than the codes the frame holds is cut to them.
    const std::size_t n = std::min<std::size_t>(p[0], p.size() - 1);
    for (std::size_t i = 1; i <= n; ++i)
        Log_decode(p[i]);
}

void LinkSession::Log_decode(std::uint8_t code)
{
    // Code 0 adds no log line and reaches no hook.
    if (code == 0)
        return;
    const std::uint32_t now = clock_ ? clock_() : config::systemLocalSeconds();
    // Seconds since midnight: 45296 gives "12:34:56 - ".
    const std::uint32_t day = now % 86400;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%2u:%02u:%02u - ", day / 3600, day / 60 % 60, day % 60);
    const std::string text = lang_.diagnosticText(code);
    view_.appendLog(stamp + text);
    if (eventHook_)
        eventHook_(code, text);
}

} // namespace kmx
