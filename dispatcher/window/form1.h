#pragma once
// The dispatcher's main window: the login panel, the modem table with its parameter
// panel, the server settings page and the COM pair page. The session below does the
// talking; the window shows what it reports and hands it what the operator typed.
#include <QWidget>
#include <functional>
#include <memory>

#include "dispatcher/session/consolesession.h"
#include "dispatcher/session/consolesettings.h"
#include "dispatcher/session/pairtool.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kClientWidth = 904;
    static constexpr int kClientHeight = 265;

    // `home` holds the pair tool (com0com/setupc). Without a link of its own the window
    // talks TCP. `settings` defaults to the file in the AppData folder.
    explicit TForm1(const QString& home, kmx::disp::ServerLink* link = nullptr,
                    std::unique_ptr<kmx::disp::ConsoleSettings> settings = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    enum class BoxKind { Message, Error };
    // Every message box goes through here: the window's own messages, the conversion
    // errors and the system's error texts. Tests replace it to read the text.
    std::function<void(BoxKind kind, const QString& text)> messageBox;
    void ShowBox(BoxKind kind, const QString& text);
    // Whether FormClose writes the settings file (screenshots leave it alone).
    bool saveSettingsOnClose = true;

    kmx::disp::ConsoleSession& session() { return *session_; }
    kmx::disp::PairTool& pairTool() { return pairTool_; }
    int selectedRow() const { return selectedRow_; }
    static QColor ModemsListRowColor(int row);

    // Handlers with the design's names.
    void FormShow();
    void FormClose();
    void Button1Click();
    void Timer1Timer();
    void ModemParamToGrid(int row, const kmx::ModemParamsRecord& record);
    void ModemStateToGrid(int row, const kmx::ModemStateRecord& record);
    void ClearModemState(int row);
    void ViewServerParams(const kmx::ServerParamsRecord& record);
    void GetServerParams();
    void SendModemParamsToServer(int row);
    void ModemsListDrawCell(QPainter& painter, const QRect& rect, int row, int column);
    void ModemsListDblClick();
    void Button2Click();
    void Button5Click();
    void N2Click();
    void Button3Click();
    void Button6Click();
    void TabSheet3Show();
    bool COMPairToCombo(QComboBox* list);
    void COMSChange();
    void Button7Click();

    // Controls, named as in the design.
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QTabWidget* RzPageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QTableWidget* ModemsList = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N2 = nullptr;
    QGroupBox* Autent = nullptr;
    QLineEdit* SADR = nullptr;
    QLineEdit* SPORT = nullptr;
    QLineEdit* SLOGIN = nullptr;
    QLineEdit* SPASS = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* PMODEM = nullptr;
    QLineEdit* ETCPPORT = nullptr;
    QLineEdit* ECOMPORT = nullptr;
    QComboBox* COMS = nullptr;
    QComboBox* CBTOMODEM = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button5 = nullptr;
    QLineEdit* MPORT = nullptr;
    QLineEdit* DPORT = nullptr;
    QLineEdit* TCPMIN = nullptr;
    QLineEdit* TCPMAX = nullptr;
    QLineEdit* COMPORT = nullptr;
    QLineEdit* DISPLOGIN = nullptr;
    QLineEdit* DISPPASS = nullptr;
    QLineEdit* CDISPPASS = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button6 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button7 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void buildLoginPanel();
    void buildMonitoringPage();
    void buildModemPanel();
    void buildServerPage();
    void buildPairPage();
    void connectSession();
    void centre(QWidget* panel);
    // An entry field that takes digits only, at most maxLength of them.
    static QLineEdit* digitsEdit(QWidget* parent, const char* name, int maxLength);
    void showTableRows();
    void showTableRow(int row);
    void copyNewLoginFields();

    std::unique_ptr<kmx::disp::ServerLink> ownLink_;
    kmx::disp::ServerLink* link_;
    std::unique_ptr<kmx::disp::ConsoleSession> session_;
    std::unique_ptr<kmx::disp::ConsoleSettings> settings_;
    kmx::disp::PairTool pairTool_;
    int selectedRow_ = 0;
    bool shown_ = false;
};
