#pragma once
// Page 1 of the window, "Мониторинг состояния" (TabSheet2): the modem's identity and state,
// its GSM network, its inputs, the Modbus value grid ModDataGrid and the diagnostic log
// LOG_memo. The texts come from the monitoring texts of the device link; this page only
// shows them.
#include "configurator/devicelink/monitoring_texts.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTableWidget;

class MonitoringPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitoringPage(QWidget* parent = nullptr);

    // Group titles, and the bare captions of labels that have not shown a record yet.
    void setCaptions(const kmx::monitoring::MonitoringCaptions& captions, bool recordShown);
    // A label of this page by its control name; nullptr when it is not on this page.
    QLabel* labelNamed(const QString& name) const;
    void showGrid(const kmx::monitoring::GridRows& rows);
    // Every data row emptied, the first column numbered 1 to 64.
    void clearGrid();
    // Old values: the page says so above them and greys them; fresh ones: as before.
    void setStale(bool stale, const QString& text);
    bool stale() const;

    QLabel* LType = nullptr;
    QLabel* LNumber = nullptr;
    QLabel* LIMEIGSM = nullptr;
    QLabel* CopyIMEI = nullptr; // "Копировать": CopyIMEIClick
    QLabel* LVer = nullptr;
    QLabel* WorkTime = nullptr;
    QLabel* NetTime = nullptr;
    QLabel* LVext = nullptr;
    QLabel* LTemp = nullptr;
    QLabel* LCURRENTOP = nullptr;
    QLabel* LGSMreg = nullptr;
    QLabel* LGPRSreg = nullptr;
    QLabel* LCsq = nullptr;
    QProgressBar* GSM_CSQ = nullptr;
    QLabel* Label42 = nullptr;
    QLabel* LIN1 = nullptr;
    QLabel* LIN2 = nullptr;
    QTableWidget* ModDataGrid = nullptr;
    QPlainTextEdit* LOG_memo = nullptr;
    QLabel* LStale = nullptr; // shown while the values are old

signals:
    void copyImeiClicked();

private:
    QWidget* buildStateGroup();
    QWidget* buildGsmGroup();
    QWidget* buildInputsGroup();
    QWidget* buildValuesGroup();

    QGroupBox* stateGroup_ = nullptr;
    QGroupBox* gsmGroup_ = nullptr;
    QGroupBox* inputsGroup_ = nullptr;
    QGroupBox* valuesGroup_ = nullptr;
};
