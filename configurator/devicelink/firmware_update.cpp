#include "firmware_update.h"

#include "configurator/shell/lang/language_file.h"
#include "device_link_view.h"
#include "device_texts.h"
#include "firmware_plan.h"
#include "firmware_texts.h"
#include "link_session.h"

namespace kmx
{

namespace
{
// Bootloader commands of the serial sequence.
constexpr std::uint8_t kStart = 0x10;
constexpr std::uint8_t kSize = 0x12;
constexpr std::uint8_t kHeader = 0x13;
constexpr std::uint8_t kBlock = 0x14;
constexpr std::uint8_t kEnd = 0x15;
// The running application's block command of a remote transfer.
constexpr std::uint8_t kRemoteBlock = 0xD1;
// Search ticks (seconds) an update waits for the answer to a block.
constexpr int kSerialTimeout = 5;
constexpr int kRemoteTimeout = 20;
} // namespace

FirmwareUpdate::FirmwareUpdate(LinkSession& session) : session_(session)
{
    registerAnswers();
}

std::string FirmwareUpdate::message(int n) const
{
    return session_.lang().GetMessageA(n);
}

bool FirmwareUpdate::flashing() const
{
    return session_.state().firmwareUpdating;
}

void FirmwareUpdate::registerAnswers()
{
    DeviceLink& link = session_.link();
    link.setAnswerHandler(kStart, [this](ByteView p) { startAnswer(p); });
    link.setAnswerHandler(kSize, [this](ByteView p) { sizeAnswer(p); });
    link.setAnswerHandler(kHeader, [this](ByteView p) { headerAnswer(p); });
    link.setAnswerHandler(kBlock, [this](ByteView p) { blockAnswer(p); });
    link.setAnswerHandler(kEnd, [this](ByteView p) { endAnswer(p); });
    link.setAnswerHandler(kRemoteBlock, [this](ByteView p) { remoteAnswer(p); });
    DeviceLink::FirmwareHooks hooks;
    hooks.bootloaderIdentified = [this](std::uint8_t v, std::uint8_t h) {
        bootloaderIdentified(v, h);
    };
    hooks.applicationIdentified = [this] { applicationIdentified(); };
    hooks.bootloaderError = [this](std::uint8_t command, std::uint8_t status,
                                   const std::string& text) {
        bootloaderError(command, status, text);
    };
    link.setFirmwareHooks(std::move(hooks));
}

// --- The page's controls ---------------------------------------------------------------

bool FirmwareUpdate::openFile(const std::string& path)
{
    DeviceLinkView& view = session_.view();
    file_.reset();
    view.setProgramFlashEnabled(false);
    const LinkState& state = session_.state();
    auto opened =
        FirmwareFile::open(path, state.deviceType, state.hardwareOverride, session_.lang());
    if (!opened) {
        view.MessageShow(opened.error());
        return false;
    }
    file_.emplace(std::move(opened).value());
    offset_ = 0;
    view.showFirmwareFile(path, firmwarePageTexts(file_->header(), &session_.lang()));
    view.setProgramFlashEnabled(true);
    return true;
}

void FirmwareUpdate::pageShown()
{
    if (!flashing())
        session_.view().clearFirmwarePage();
}

void FirmwareUpdate::rebootIntoBootloader()
{
    session_.link().ResetDevice(1);
}

void FirmwareUpdate::start()
{
    if (!file_)
        return;
    LinkState& state = session_.state();
    state.firmwareUpdating = true;
    session_.view().setProgramFlashEnabled(false);
    if (session_.remoteLink()) {
        offset_ = 0;
        askResume();
        sendRemoteBlock();
    } else if (state.bootloader) {
        sendSerialStart();
    } else {
        // The search finds the modem's bootloader; its identification goes on from here.
        session_.link().ResetDevice(1);
    }
}

// --- Identification ----------------------------------------------------------------------

void FirmwareUpdate::bootloaderIdentified(std::uint8_t version, std::uint8_t hardware)
{
    DeviceLink& link = session_.link();
    LinkState& state = session_.state();
    link.SetSearching(false);
    bootVersion_ = version;
    const std::string text = bootloaderVersionText(version, &session_.lang());
    session_.view().setBootloaderVersion(text);
    link.setCaption(text);
    session_.view().SelectPage(2);
    if (bootloaderSetsHardwareOverride(version, hardware))
        state.hardwareOverride = true;
    // The bootloader flag is cleared whenever the connection ends: set already, this is a
    // second answer of the same bootloader (to a repeated request), and the update it is
    // taking goes on undisturbed. Starting over would interleave two command sequences.
    const bool repeated = state.bootloader;
    state.bootloader = true;
    if (flashing() && !repeated)
        start();
}

void FirmwareUpdate::applicationIdentified()
{
    if (!flashing())
        return;
    endUpdate();
    if (endHook_)
        endHook_(FirmwareEnd::ApplicationMode, {});
}

// --- Serial sequence -----------------------------------------------------------------------

void FirmwareUpdate::sendSerialStart()
{
    // A new session of the bootloader takes the image from its start, also when an earlier
    // attempt broke off part way.
    offset_ = 0;
    blockSent_ = false;
    session_.link().SendCommand(kStart, {});
}

// A file opened (or refused) meanwhile has closed the one being sent: the update ends with
// M54 as the remote transfer's does.
void FirmwareUpdate::startAnswer(ByteView)
{
    if (!flashing())
        return;
    if (!file_)
        finish(FirmwareEnd::NoFile, message(54));
    else
        session_.link().SendCommand(kSize, firmwareSizePayload(file_->header()));
}

void FirmwareUpdate::sizeAnswer(ByteView)
{
    if (!flashing())
        return;
    if (!file_)
        finish(FirmwareEnd::NoFile, message(54));
    else
        session_.link().SendCommand(kHeader, firmwareHeaderPayload(file_->header()));
}

void FirmwareUpdate::headerAnswer(ByteView)
{
    if (!flashing())
        return;
    sendSerialBlock();
}

void FirmwareUpdate::sendSerialBlock()
{
    if (!file_) {
        finish(FirmwareEnd::NoFile, message(54));
        return;
    }
    const FirmwareHeader& header = file_->header();
    const auto block = serialBlockAt(header, offset_);
    if (!block) {
        session_.link().SendCommand(kEnd, {});
        return;
    }
    const auto data = file_->read(block->filePosition, block->length);
    if (!data) {
        finish(FirmwareEnd::Failed, data.error());
        return;
    }
    session_.link().SendCommand(kBlock, firmwareBlockPayload(*block, *data));
    blockSent_ = true;
    offset_ += block->length;
    setProgress(offset_, header.imageSize);
    timeout_ = kSerialTimeout;
}

void FirmwareUpdate::blockAnswer(ByteView)
{
    if (flashing())
        sendSerialBlock(); // or the end command once the image is sent
}

void FirmwareUpdate::endAnswer(ByteView)
{
    if (!flashing())
        return;
    const std::string done = message(9);
    endUpdate();
    session_.view().MessageShow(done);
    session_.link().ResetDevice(0);
    if (endHook_)
        endHook_(FirmwareEnd::Flashed, done);
}

void FirmwareUpdate::bootloaderError(std::uint8_t command, std::uint8_t, const std::string& text)
{
    // The link has shown the message. Before the first block nothing is armed that would end
    // the update: it ends here, and the modem is restarted normally. Later the time-out ends
    // it.
    if (!flashing() || blockSent_ || (command != kStart && command != kSize && command != kHeader))
        return;
    endUpdate();
    // Nothing of the image was written: the modem goes back to its application rather than
    // waiting in its bootloader.
    session_.link().ResetDevice(0);
    if (endHook_)
        endHook_(FirmwareEnd::Failed, text);
}

// --- Remote sequence -----------------------------------------------------------------------

void FirmwareUpdate::askResume()
{
    const monitoring::MonitoringRecord record =
        monitoring::decodeRecord(session_.monitoringRecord());
    // An offset at or past the end of this file belongs to another transfer: resuming there
    // would send nothing and report the firmware delivered.
    if ((record.flags & monitoring::kResumeFlag) == 0 ||
        record.resumeOffset >= file_->header().fileSize())
        return;
    const std::string question = message(52) + std::to_string(record.resumeValue) + message(53) +
                                 std::to_string(record.resumeOffset);
    offset_ = session_.view().askQuestion(question) ? record.resumeOffset : 0;
}

void FirmwareUpdate::sendRemoteBlock()
{
    if (!file_) {
        finish(FirmwareEnd::NoFile, message(54));
        return;
    }
    const FirmwareHeader& header = file_->header();
    const auto block = remoteBlockAt(header, offset_);
    if (!block) {
        endUpdate();
        session_.progressEnd(message(9));
        const std::string done = message(55);
        session_.view().MessageShow(done);
        if (endHook_)
            endHook_(FirmwareEnd::Delivered, done);
        return;
    }
    const auto data = file_->read(block->filePosition, block->length);
    if (!data) {
        finish(FirmwareEnd::Failed, data.error());
        return;
    }
    session_.link().SendCommand(kRemoteBlock, firmwareBlockPayload(*block, *data));
    blockSent_ = true;
    offset_ += block->length;
    setProgress(offset_, header.fileSize());
    timeout_ = kRemoteTimeout;
}

void FirmwareUpdate::remoteAnswer(ByteView p)
{
    if (p.empty())
        return;
    if (p[0] != 0) {
        session_.view().MessageShow(StatusToText(session_.lang(), p[0]));
        return;
    }
    if (flashing())
        sendRemoteBlock();
}

// --- Progress, time-out and the end ------------------------------------------------------------

void FirmwareUpdate::setProgress(std::uint64_t done, std::uint64_t total)
{
    progress_ = firmwareProgress(done, total);
    session_.view().setFirmwareProgress(progress_);
}

void FirmwareUpdate::onSearchTick()
{
    if (!flashing() || timeout_ == 0)
        return;
    if (--timeout_ > 0)
        return;
    const std::string text = message(10);
    session_.view().MessageShow(text);
    session_.state().firmwareUpdating = false;
    session_.clearOperationFlag();
    if (endHook_)
        endHook_(FirmwareEnd::TimedOut, text);
}

void FirmwareUpdate::finish(FirmwareEnd how, const std::string& text)
{
    endUpdate();
    session_.view().MessageShow(text);
    if (endHook_)
        endHook_(how, text);
}

void FirmwareUpdate::endUpdate()
{
    file_.reset();
    session_.state().firmwareUpdating = false;
    timeout_ = 0;
}

} // namespace kmx
