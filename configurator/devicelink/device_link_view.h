#pragma once
// What the device link needs of the main window. The window implements it; tests use a
// recording fake. Every call comes on the main thread and must not block.
#include <string>
#include <vector>

#include "monitoring_record.h"
#include "monitoring_texts.h"

namespace kmx
{

class DeviceLinkView
{
public:
    virtual ~DeviceLinkView() = default;

    // Enables (true) or disables (false) the menu pictures that need a modem, then shows
    // page 1 (true) or page 0 (false).
    virtual void ButtonEnabled(bool connected) = 0;
    // Makes a page of the page stack current (0 settings, 1 monitoring, 2 firmware ...).
    virtual void SelectPage(int index) = 0;
    // Enables the firmware page's menu entry (a modem in bootloader mode answered).
    virtual void enableFirmwareMenu() = 0;
    // The caption label ComPortDeviceCaption ("/dev/ttyACM0: Find device").
    virtual void setDeviceCaption(const std::string& text) = 0;
    // Empties every data row of the monitoring grid and numbers its first column 1 to 64.
    virtual void clearMonitoringGrid() = 0;

    // The message panel. ProgressStart shows the progress page (the link session counts
    // the ticks); ProgressEnd hides the panel and shows `text` with MessageShow unless it
    // is "0".
    virtual void MessageShow(const std::string& text) = 0;
    virtual void ProgressStart(int value, int total, const std::string& text) = 0;
    virtual void ProgressEnd(const std::string& text) = 0;
    // The password page of the message panel, its field preset to "1".
    virtual void showPasswordPage() = 0;

    // A line of the modem's event log (LOG_memo).
    virtual void appendLog(const std::string& line) = 0;
    // A monitoring record arrived: redraw the monitoring page from it.
    virtual void showMonitoring(const monitoring::RecordBuffer& record) = 0;

    // The serial trace (memo Memo1): lines are added only while it is shown.
    virtual bool traceVisible() const = 0;
    virtual void appendTrace(const std::string& line) = 0;

    // --- The firmware page (page 2) ----------------------------------------------------
    // Until the window draws the page these do nothing; the update runs all the same.
    // A validated firmware file: its path (Firmware_name) and the labels FWVer, FWHARDVER,
    // FWSize, FWCRC and FWbuild in this order; BootVer and Progress_flash are shown.
    virtual void showFirmwareFile(const std::string& path,
                                  const std::vector<monitoring::ControlText>& labels)
    {
        (void)path;
        (void)labels;
    }
    // The page emptied: Program_flash disabled, Firmware_name and the five labels empty,
    // Progress_flash at 0, BootVer and Progress_flash hidden.
    virtual void clearFirmwarePage() {}
    // The monitoring values shown are old: no record came for several polls, or the modem
    // is no longer connected (false again with the next record).
    virtual void showMonitoringStale(bool stale) { (void)stale; }
    // The button Program_flash ("Программирование").
    virtual void setProgramFlashEnabled(bool enabled) { (void)enabled; }
    // The bar Progress_flash, 0 to 100.
    virtual void setFirmwareProgress(int percent) { (void)percent; }
    // The label BootVer ("Версия загрузчика: v2.1").
    virtual void setBootloaderVersion(const std::string& text) { (void)text; }
    // A Yes/No question (the window's one question function); true for Yes. Asked only
    // before a remote transfer resumes; nothing waits on an answer meanwhile.
    virtual bool askQuestion(const std::string& text)
    {
        (void)text;
        return false;
    }
};

} // namespace kmx
