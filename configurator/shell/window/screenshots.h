#pragma once
// Renders the window to PNG files: every page, every settings tab and the message panel
// on each of its pages, in both languages. Used by "--screenshots DIR". With a modem
// present (a simulated one declared in KMX_PORTS) the monitoring page shows live values.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TForm1;

class Screenshots
{
public:
    explicit Screenshots(TForm1& form) : form_(form) {}
    // The files written; an empty list when the folder could not be used.
    QStringList renderAll(const QString& folder);
    // Called after each shot with its name ("en_page1", ...), the window as it was shot.
    std::function<void(const QString& name)> onShot;

private:
    // The window, or `widget` alone (a menu, which is a window of its own).
    bool save(const QString& folder, const QString& name, QWidget* widget = nullptr);
    // Lets the window run until `done`, at most `ms`.
    bool waitFor(const std::function<bool()>& done, int ms);
    // Waits for the modem's records, reads its configuration (for the value grid) and waits
    // for the next record.
    void runWithModem();
    void renderLanguage(const QString& folder, const QString& prefix);
    // The firmware page with a firmware file for the modem's family open.
    void renderFirmwarePage(const QString& folder, const QString& prefix);
    // The update offer panel with a firmware offer, and while its file arrives.
    void renderOfferPanel(const QString& folder, const QString& prefix);
    // With a modem connected: a firmware file flashed into it, shot mid-transfer in both
    // languages and once it has ended.
    void renderFirmwareTransfer(const QString& folder);

    TForm1& form_;
    QStringList written_;
};
