/*
 * FakeTransport, FakePorts, RecordingView and FakeEditor implement the link's interfaces with
 * public fields that a test sets to steer them and reads to check what happened: ports opened,
 * bytes written, view calls made, blocks applied. LinkRig and SessionRig build a DeviceLink or a
 * LinkSession over one set of them, loading the product's language file, and their receive helpers
 * feed bytes and then run three timer ticks so the quiet time runs out. SessionRig also starts
 * connected: it lists and opens a modem port and feeds an answer to command 0x00 before clearing
 * what was written.
 */
#pragma once
// Stand-ins for the serial port, the port list and the window, for device link tests.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "configurator/devicelink/configuration_editor.h"
#include "configurator/devicelink/device_link.h"
#include "configurator/devicelink/device_link_view.h"
#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/link_session.h"
#include "configurator/devicelink/port_enumerator.h"
#include "configurator/devicelink/serial_transport.h"
#include "configurator/shell/lang/language_file.h"

namespace kmx::test
{

class FakeTransport : public SerialTransport
{
public:
    // Every attempt is recorded in opened, failing ones too; a name in unopenable fails with a
    // message and leaves openPort and the open state as they were.
    bool open(const std::string& portName, std::string* error) override
    {
        opened.push_back(portName);
        if (unopenable.count(portName)) {
            if (error)
                *error = portName + ": cannot open";
            return false;
        }
        openPort = portName;
        isOpen_ = true;
        return true;
    }
    // Closing keeps openPort and incoming, so a test can still see which port was open last.
    void close() override { isOpen_ = false; }
    bool isOpen() const override { return isOpen_; }
    // Takes at most `writeLimit` bytes per call (0 for all of them), nothing while
    // `stalled`, and fails every write with `failWrites`.
    long write(ByteView data) override
    {
        // failWrites is checked before stalled, so a failing write records nothing and returns -1
        // even while stalled.
        if (failWrites)
            return -1;
        if (stalled)
            return 0;
        // E.g. writeLimit 4 and a 10-byte request record the first four bytes and return 4.
        const std::size_t n = writeLimit ? std::min(writeLimit, data.size()) : data.size();
        written.emplace_back(data.begin(), data.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    // The requests written since the last call, each rejoined from its parts.
    std::vector<Bytes> takeRequests()
    {
        // Joining the chunks first lets a request split over several partial writes parse as one;
        // scanMarkers reports each marker position and only the frames parseAt accepts are kept,
        // each as its command byte followed by its payload.
        Bytes all;
        for (const Bytes& w : written)
            all.insert(all.end(), w.begin(), w.end());
        // written is emptied, so a second call returns only what was written after the first.
        written.clear();
        std::vector<Bytes> out;
        frame::scanMarkers(all, [&](std::size_t at) {
            if (const auto f = frame::parseAt(all, at)) {
                Bytes r{f->command};
                r.insert(r.end(), f->payload.begin(), f->payload.end());
                out.push_back(std::move(r));
            }
        });
        return out;
    }
    Bytes read(std::size_t max) override
    {
        // Reads take from the front of incoming, so bytes come out in the order fed; nothing is
        // bounded here, and takeDropped keeps its base default of 0.
        const std::size_t n = std::min(max, incoming.size());
        Bytes out(incoming.begin(), incoming.begin() + static_cast<long>(n));
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
        return out;
    }
    void clearInput() override { incoming.clear(); }

    // Bytes arrive from the modem: the character-received event fires.
    void feed(const Bytes& bytes)
    {
        // The bytes are appended before the handler runs, so a handler that reads sees them at
        // once.
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        notifyReceived();
    }

    // unopenable names ports whose open fails; written holds one entry per write call with exactly
    // the bytes taken; incoming holds bytes fed but not yet read.
    std::set<std::string> unopenable;
    std::vector<std::string> opened;
    std::string openPort;
    std::vector<Bytes> written;
    Bytes incoming;
    bool failWrites = false;
    bool stalled = false;
    std::size_t writeLimit = 0;

private:
    bool isOpen_ = false;
};

class FakePorts : public PortEnumerator
{
public:
    std::vector<PortInfo> ports() const override
    {
        // Each listing is counted, the counter mutable because ports() is const, so a test can
        // check how often the link lists ports.
        ++listings;
        return list;
    }
    void add(const std::string& name, bool modem = false)
    {
        // A modem port gets a description with the maker name that isModemPort looks for, any
        // other port a plain one; the manufacturer stays empty.
        list.push_back({name, modem ? "STMicroelectronics Virtual COM Port" : "ttyS", ""});
    }
    std::vector<PortInfo> list;
    mutable int listings = 0;
};

class RecordingView : public DeviceLinkView
{
public:
    // Each call is recorded in order, so a test can check the full history, the last value or the
    // count.
    void ButtonEnabled(bool connected) override { buttons.push_back(connected); }
    void SelectPage(int index) override { pages.push_back(index); }
    void enableFirmwareMenu() override { firmwareMenu = true; }
    void setDeviceCaption(const std::string& text) override { captions.push_back(text); }
    void clearMonitoringGrid() override { ++gridClears; }
    void MessageShow(const std::string& text) override { messages.push_back(text); }
    // Progress starts and ends share one list, end texts prefixed "end:", so their order can be
    // checked.
    void ProgressStart(int, int, const std::string& text) override { progress.push_back(text); }
    void ProgressEnd(const std::string& text) override { progress.push_back("end:" + text); }
    bool traceVisible() const override { return traceShown; }
    void appendTrace(const std::string& line) override { traceLines.push_back(line); }
    void showPasswordPage() override { ++passwordPages; }
    void appendLog(const std::string& line) override { logLines.push_back(line); }
    void showMonitoring(const monitoring::RecordBuffer& record) override
    {
        ++redraws;
        lastRecord = record;
    }
    void showFirmwareFile(const std::string& path,
                          const std::vector<monitoring::ControlText>& labels) override
    {
        firmwareName = path;
        firmwareLabels = labels;
    }
    void clearFirmwarePage() override
    {
        // Clearing the firmware page also resets the flash-enable flag.
        ++firmwarePageClears;
        firmwareName.clear();
        firmwareLabels.clear();
        programFlash = false;
    }
    void setProgramFlashEnabled(bool enabled) override { programFlash = enabled; }
    void setFirmwareProgress(int percent) override { firmwareProgress.push_back(percent); }
    void setBootloaderVersion(const std::string& text) override { bootVersion = text; }
    bool askQuestion(const std::string& text) override
    {
        // Every question is recorded and gets the same answer, answerYes.
        questions.push_back(text);
        return answerYes;
    }
    // message() and caption() return the latest entry, or an empty string when there is none.
    std::string message() const { return messages.empty() ? "" : messages.back(); }

    std::string caption() const { return captions.empty() ? "" : captions.back(); }

    std::vector<bool> buttons;
    std::vector<int> pages;
    bool firmwareMenu = false;
    std::vector<std::string> captions;
    int gridClears = 0;
    std::vector<std::string> messages;
    std::vector<std::string> progress;
    bool traceShown = false;
    std::vector<std::string> traceLines;
    int passwordPages = 0;
    std::vector<std::string> logLines;
    int redraws = 0;
    monitoring::RecordBuffer lastRecord{};
    std::string firmwareName;
    std::vector<monitoring::ControlText> firmwareLabels;
    int firmwarePageClears = 0;
    bool programFlash = false;
    std::vector<int> firmwareProgress;
    std::string bootVersion;
    std::vector<std::string> questions;
    bool answerYes = false;
};

// The editor: the image alone, and what was applied to it.
class FakeEditor : public ConfigurationEditor
{
public:
    config::ConfigImage& image() override { return image_; }
    bool buildImage() override
    {
        // Each build is counted and returns buildSucceeds, so a test can make building fail.
        ++builds;
        return buildSucceeds;
    }
    // applied records 0 for the main block and 1 for the Modbus block, in call order.
    void applyMainBlock() override { applied.push_back(0); }
    void applyModbusBlock() override { applied.push_back(1); }

    config::ConfigImage image_;
    bool buildSucceeds = true;
    int builds = 0;
    std::vector<int> applied;
};

// The product's language file in the source tree.
inline std::string productLanguageFile()
{
    const char* source = std::getenv("KMX_SOURCE_DIR");
    // Without KMX_SOURCE_DIR the path is relative to the current directory.
    return std::string(source ? source : ".") + "/configurator/shell/lang/lang_rq37.lng";
}

// A link wired to the fakes above and the product's language file.
struct LinkRig {
    explicit LinkRig(const char* language) : lang(productLanguageFile(), language) {}

    // Bytes arrive, then the quiet time runs out.
    void receive(const Bytes& block)
    {
        transport.feed(block);
        // Three ticks are the quiet time the link waits after the last character, so the block is
        // parsed within this call.
        for (int i = 0; i < 3; ++i)
            link.Timer1Timer();
    }

    FakeTransport transport;
    FakePorts ports;
    RecordingView view;
    LanguageFile lang;
    // Members are built in declaration order, so link is declared last: transport, ports, view and
    // lang exist before it is built from them.
    DeviceLink link{transport, ports, view, lang};
};

} // namespace kmx::test

namespace kmx::test
{

// A link session wired to the fakes, with a modem connected on /dev/ttyACM0.
struct SessionRig {
    // The modem port is listed and the presence check run before opening, the same order
    // DeviceLinkTest uses.
    explicit SessionRig(const char* language) : lang(productLanguageFile(), language)
    {
        ports.add("/dev/ttyACM0", true);
        session.link().devicePresenceCheck();
        session.link().OpenPort("/dev/ttyACM0");
        receive(frame::buildAnswer(0x00, Bytes{1, 0x21, 0, 0, 0x1A}));
        // written is cleared so tests see only the requests sent after setup.
        transport.written.clear();
    }

    // Bytes arrive, then the quiet time runs out (the poll is not run).
    void receive(const Bytes& block)
    {
        transport.feed(block);
        for (int i = 0; i < 3; ++i)
            session.link().Timer1Timer();
    }
    void answer(std::uint8_t command, const Bytes& payload)
    {
        receive(frame::buildAnswer(command, payload));
    }
    void progressTicks(int n)
    {
        // Runs the session's progress tick by hand, n times.
        for (int i = 0; i < n; ++i)
            session.onProgressTick();
    }
    std::string M(int n) const { return lang.GetMessageA(n); }

    FakeTransport transport;
    FakePorts ports;
    RecordingView view;
    LanguageFile lang;
    FakeEditor editor;
    // session is declared last, after editor, so everything it is built from exists first.
    LinkSession session{transport, ports, view, lang, editor};
};

} // namespace kmx::test
