#pragma once
// The firmware update of the link session: the open firmware file, the bootloader's
// identification, the serial sequence through the bootloader (0x10, 0x12, 0x13, 0x14 x n,
// 0x15) and the remote block transfer (0xD1) with its resume question. Shared by the window
// and kmxcfg; the page is drawn through DeviceLinkView.
//
// Serial link:  start() -> restart into the bootloader when the modem runs its application
//               -> bootloader identifies -> 0x10 -> 0x12 (whole-file size) -> 0x13 (512,
//               header) -> 0x14 1024-byte blocks by image offset -> 0x15 -> M9, normal restart.
// Remote link:  start() -> [resume question] -> 0xD1 512-byte blocks by file offset -> M55.
// A block without an answer ends the update after 5 (serial) or 20 (remote) search ticks
// with M10.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "firmware_file.h"

namespace kmx
{

class LinkSession;

// How an update ended.
enum class FirmwareEnd {
    Flashed,         // serial: the bootloader took the end command (M9), the modem restarts
    Delivered,       // remote: the modem took the last block (M55)
    Failed,          // an error status before the first block, or the file came up short
    NoFile,          // the remote transfer found no open file (M54)
    TimedOut,        // no answer within the firmware time-out (M10)
    ApplicationMode, // the modem identified in application mode while the update waited
};

class FirmwareUpdate
{
public:
    explicit FirmwareUpdate(LinkSession& session);
    FirmwareUpdate(const FirmwareUpdate&) = delete;
    FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

    // --- What the firmware page's controls call ------------------------------------------
    // Opens and checks a firmware file (the open dialog's choice, or a downloaded file) and
    // fills the page; true when the file is validated and programming is enabled. A refused
    // file is closed and its message shown.
    bool openFile(const std::string& path);
    // "Программирование": starts the update; nothing without a validated file.
    void start();
    // "Войти в режим Загрузчик": restarts the modem into its bootloader.
    void rebootIntoBootloader();
    // The page was shown: unless an update runs, it is emptied and programming disabled.
    void pageShown();

    // --- What the link calls ---------------------------------------------------------------
    // A bootloader answered identification (version byte, hardware byte); the update waiting
    // for it goes on.
    void bootloaderIdentified(std::uint8_t version, std::uint8_t hardware);
    // A modem in application mode identified on a present port: an update waiting ends.
    void applicationIdentified();
    // One tick of the search timer: counts the firmware time-out down.
    void onSearchTick();
    // Closes the file and clears the flashing flag and the time-out (EndFirmwareUpdate).
    void endUpdate();

    // --- State -----------------------------------------------------------------------------
    bool fileValidated() const { return file_.has_value(); }
    const FirmwareFile* file() const { return file_ ? &*file_ : nullptr; }
    // The version byte of the bootloader that answered last, if one did.
    std::optional<std::uint8_t> bootloaderVersion() const { return bootVersion_; }
    bool flashing() const;
    // Bytes already sent: image offset on the serial link, file offset on a remote link.
    std::uint32_t flashOffset() const { return offset_; }
    // Search ticks left before a missing answer ends the update; 0 when not armed.
    int timeoutLeft() const { return timeout_; }
    // Percent shown by the progress bar.
    int progress() const { return progress_; }

    // Told once when an update ends, with the message shown for it. kmxcfg uses it; the
    // window needs none.
    void setEndHook(std::function<void(FirmwareEnd, const std::string& message)> hook)
    {
        endHook_ = std::move(hook);
    }

private:
    void registerAnswers();
    void startAnswer(ByteView p);
    void sizeAnswer(ByteView p);
    void headerAnswer(ByteView p);
    void blockAnswer(ByteView p);
    void endAnswer(ByteView p);
    void remoteAnswer(ByteView p);
    void bootloaderError(std::uint8_t command, std::uint8_t status, const std::string& text);
    void sendSerialStart();
    void sendSerialBlock();
    void sendRemoteBlock();
    void askResume();
    void setProgress(std::uint64_t done, std::uint64_t total);
    void finish(FirmwareEnd how, const std::string& message);
    std::string message(int n) const;

    LinkSession& session_;
    std::optional<FirmwareFile> file_;
    std::uint32_t offset_ = 0;
    int timeout_ = 0;
    int progress_ = 0;
    bool blockSent_ = false; // a data block went out in this update
    std::optional<std::uint8_t> bootVersion_;
    std::function<void(FirmwareEnd, const std::string&)> endHook_;
};

} // namespace kmx
