/*
 * Builds the frameless main window from panels with fixed geometry. A blue outer frame holds a
 * white inner panel with the caption bar, eleven menu pictures, a side strip, the configuration
 * path line and a stacked widget of five pages plus an empty page. The link, cloud and update
 * hosts are created after all widgets. The message panel shows messages and progress above
 * everything. Progress state lives in the link session: ProgressStart and ProgressEnd forward to
 * it, and showProgress and hideProgress draw it. The first show centres the window and runs
 * FormShow; the first accepted close runs FormClose.
 */
#include "form1.h"
#include "windowtexts.h"

#include "analyzertab.h"
#include "captionbar.h"
#include "cloudhost.h"
#include "cloudpage.h"
#include "firmwarepage.h"
#include "limitedit.h"
#include "linkhost.h"
#include "messagepanel.h"
#include "monitoringpage.h"
#include "offerpanel.h"
#include "picturelabel.h"
#include "remotepage.h"
#include "settingspage.h"
#include "updatehost.h"

#include "common/paths.h"
#include "desktop/formfont.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
// Frame blue: red 62, green 98, blue 170.
constexpr const char* kFrameBlue = "rgb(62, 98, 170)";
// Panel8 is inset this many pixels on every side, leaving the blue frame.
constexpr int kFrame = 2;
constexpr int kCaptionHeight = 18;
constexpr int kMenuHeight = 57;
constexpr int kStripWidth = 73;
constexpr int kPathHeight = 19;
// Left edges of the 48-pixel pictures, 64 pixels apart, except 66 between indices 7 and 8 (528 to
// 594).
constexpr std::array<int, TForm1::kMenuCount> kMenuLeft = {16,  80,  144, 208, 272, 336,
                                                           400, 464, 528, 594, 658};
constexpr std::array<const char*, TForm1::kMenuCount> kMenuPictures = {
    "menu0_new",   "menu1_open", "menu2_save",  "menu3_remote", "menu4_monitor", "menu5_config",
    "menu6_write", "menu7_read", "menu8_reset", "menu9_update", "menu10_cloud"};
// Pictures that need a modem.
constexpr std::array<int, 5> kModemPictures = {4, 6, 7, 8, 9};
} // namespace

TForm1::TForm1(const QString& homeFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), homeFolder_(homeFolder)
{
    setObjectName("Form1");
    setWindowTitle("Конфигуратор Velmora Corvo");
    setFixedSize(kClientWidth, kClientHeight);
    // Tahoma 8 pt (11 pixels), from fonts-wine when present.
    const QFont font = kmx::formFont();
    setFont(font);
    // Set on the application as well, so widgets created later without a parent use the same font.
    QApplication::setFont(font);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    logFolder_ = homeFolder_ + "/Log";
    settingsPath_ =
        QString::fromStdString(kmx::appDataFolder()) + "/VELMORA/VELMORA KMX232(485)/config.ini";
    dialogs = WindowDialogs::desktop(this);

    buildFrame();
    buildMenu();
    buildPages();

    // The hosts are created last, once every widget exists; the language file is located from the
    // home folder.
    link_ = std::make_unique<LinkHost>(*this, kmx::LanguageFile::locate(homeFolder_.toStdString()));
    cloud_ = std::make_unique<CloudHost>(*this);
    updates_ = std::make_unique<UpdateHost>(*this);
    // firmwareQuery_ points at the update host, which updates_ still owns.
    firmwareQuery_ = updates_.get();
}

TForm1::~TForm1()
{
    // Stops the link even when the window was never closed through closeEvent.
    link_->stop();
}

kmx::DeviceLink& TForm1::deviceLink()
{
    return link_->link();
}

void TForm1::buildFrame()
{
    // One style sheet on the window styles every group box below it, including those on the pages.
    setStyleSheet("QGroupBox { border: 1px solid rgb(169, 184, 216); border-radius: 3px;"
                  " margin-top: 7px; padding-top: 6px; }"
                  "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                  " left: 7px; padding: 0 3px; color: rgb(62, 98, 170); font-weight: bold; }");
    Panel7 = new QFrame(this);
    Panel7->setObjectName("Panel7");
    Panel7->setGeometry(0, 0, kClientWidth, kClientHeight);
    Panel7->setStyleSheet(QString("#Panel7 { background: %1; }").arg(kFrameBlue));
    Panel8 = new QFrame(Panel7);
    Panel8->setObjectName("Panel8");
    // With kFrame 2, the inner panel is 4 pixels narrower and 4 pixels lower than the client area.
    Panel8->setGeometry(kFrame, kFrame, kClientWidth - 2 * kFrame, kClientHeight - 2 * kFrame);
    Panel8->setStyleSheet("#Panel8 { background: white; }");
    const int inner = Panel8->width();

    Panel9 = new CaptionBar(Panel8);
    Panel9->setGeometry(0, 0, inner, kCaptionHeight);
    connect(Panel9->MinzImage, &PictureLabel::clicked, this, &TForm1::MinzImageClick);
    connect(Panel9->CloseImage, &PictureLabel::clicked, this, &TForm1::CloseImageClick);
    connect(Panel9->LangImage, &PictureLabel::clicked, this, &TForm1::LangImageClick);

    Panel6 = new QFrame(Panel8);
    Panel6->setObjectName("Panel6");
    Panel6->setGeometry(0, kCaptionHeight, inner, kMenuHeight);

    // Everything under the caption (18) and the menu (57) starts at y = 75.
    const int below = kCaptionHeight + kMenuHeight;
    Panel2 = new PictureLabel(Panel8);
    Panel2->setObjectName("Panel2");
    Panel2->setPicture(":/kmx/strip.svg");
    Panel2->setGeometry(0, below, kStripWidth, Panel8->height() - below);

    Panel3 = new QFrame(Panel8);
    Panel3->setObjectName("Panel3");
    Panel3->setGeometry(kStripWidth, below, inner - kStripWidth, kPathHeight);
    LConfigPath = new QLabel(Panel3);
    LConfigPath->setObjectName("LConfigPath");
    LConfigPath->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The path label is 404 pixels wide and ends 6 pixels from Panel3's right edge.
    LConfigPath->setGeometry(Panel3->width() - 404 - 6, 0, 404, kPathHeight);
    LConfigPath->setStyleSheet(QString("color: %1;").arg(kFrameBlue));

    Panel1 = new QFrame(Panel8);
    Panel1->setObjectName("Panel1");
    // Panel1 fills the rest, from y = 75 + 19 = 94 down to the bottom of Panel8.
    Panel1->setGeometry(kStripWidth, below + kPathHeight, inner - kStripWidth,
                        Panel8->height() - below - kPathHeight);

    // MESPANEL and Panel32 are children of the window, not of Panel8. Created after Panel7, they
    // stack above every panel.
    MESPANEL = new MessagePanel(this);
    connect(MESPANEL->OKMES, &QPushButton::clicked, this, &TForm1::OKMESClick);
    connect(MESPANEL->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(MESPANEL->PassButOK, &QPushButton::clicked, this, &TForm1::PassButOKClick);
    // Enter in the password field acts as a key press of character 13, carriage return.
    connect(MESPANEL, &MessagePanel::passwordEntered, this,
            [this] { PassEditKeyPress(QChar(13)); });

    Panel32 = new OfferPanel(this);
    connect(Panel32->Button29, &QPushButton::clicked, this, &TForm1::Button29Click);
    connect(Panel32->Image4, &PictureLabel::clicked, this, &TForm1::Image4Click);
}

void TForm1::buildMenu()
{
    for (int i = 0; i < kMenuCount; ++i) {
        auto* picture = new PictureLabel(Panel6);
        picture->setObjectName(QString("MImage%1").arg(i));
        // Each picture carries its index in the "tag" property, and the click lambda captures the
        // same index.
        picture->setProperty("tag", i);
        picture->setGeometry(kMenuLeft[i], 4, 48, 48);
        picture->setHoverSize(QSize(50, 50), QSize(48, 48));
        picture->setCursor(Qt::PointingHandCursor);
        connect(picture, &PictureLabel::clicked, this, [this, i] { MenuImageClick(i); });
        MImage[i] = picture;
    }
    buildFileMenu();
}

QWidget* TForm1::buildMonitoringPage()
{
    monitoringPage = new MonitoringPage;
    // The grid and the log are kept as form members, so handlers reach them without going through
    // the page.
    ModDataGrid = monitoringPage->ModDataGrid;
    LOG_memo = monitoringPage->LOG_memo;
    connect(monitoringPage, &MonitoringPage::copyImeiClicked, this, &TForm1::CopyIMEIClick);
    return monitoringPage;
}

QWidget* TForm1::buildFirmwarePage()
{
    firmwarePage = new FirmwarePage;
    connect(firmwarePage->Open_fw, &QPushButton::clicked, this, &TForm1::Open_fwClick);
    connect(firmwarePage->Program_flash, &QPushButton::clicked, this, &TForm1::Program_flashClick);
    connect(firmwarePage->RebootinBoot, &QPushButton::clicked, this, &TForm1::RebootinBootClick);
    connect(firmwarePage->Getfirmware, &QPushButton::clicked, this, &TForm1::GetfirmwareClick);
    return firmwarePage;
}

QWidget* TForm1::buildCloudPage()
{
    cloudPage = new CloudPage;
    AutoSendConfig = cloudPage->AutoSendConfig;
    AutoUpdateCheck = cloudPage->AutoUpdateCheck;
    IMEICLOUD = cloudPage->IMEICLOUD;
    connect(cloudPage->UploadConfigButton, &QPushButton::clicked, this,
            &TForm1::UploadConfigButtonClick);
    connect(cloudPage->DownloadConfigButton, &QPushButton::clicked, this,
            &TForm1::DownloadConfigButtonClick);
    return cloudPage;
}

void TForm1::buildPages()
{
    RzPageControl1 = new QStackedWidget(Panel1);
    RzPageControl1->setObjectName("RzPageControl1");
    RzPageControl1->setGeometry(0, 0, Panel1->width(), Panel1->height());
    const std::array<const char*, kPageCount> names = {"TabSheet1", "TabSheet2", "TabSheet9",
                                                       "TabSheet12", "TabSheet13"};
    for (int i = 0; i < kPageCount; ++i) {
        QWidget* page = nullptr;
        // Page indices are fixed: 0 settings, 1 monitoring, 2 firmware, 3 remote, 4 cloud.
        // SelectPage, ButtonEnabled and the currentChanged handler below depend on this order.
        if (i == 0)
            page = settingsPage = new SettingsPage(*this);
        else if (i == 1)
            page = buildMonitoringPage();
        else if (i == 2)
            page = buildFirmwarePage();
        else if (i == 3)
            page = remotePage = new RemotePage;
        else if (i == 4)
            page = buildCloudPage();
        else
            page = new QWidget;
        page->setObjectName(names[i]);
        RzPageControl1->addWidget(page);
    }
    // remotePage exists only after the loop, so its signals are connected here.
    connect(remotePage->OpenTransPort, &QPushButton::clicked, this, &TForm1::OpenTransPortClick);
    connect(remotePage->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(remotePage->RemoteAllow, &QLineEdit::editingFinished, this,
            [this] { (void)RemoteAllowApply(); });
    // Every LimitEdit anywhere under the settings page reports conversion errors through
    // showError.
    for (LimitEdit* edit : settingsPage->findChildren<LimitEdit*>())
        connect(edit, &LimitEdit::conversionError, this, &TForm1::showError);
    connect(RzPageControl1, &QStackedWidget::currentChanged, this, [this](int index) {
        // TabSheet9Show runs each time the firmware page (index 2) becomes current.
        if (index == 2)
            TabSheet9Show();
    });
    // Shown when no page is selected.
    auto* none = new QWidget;
    // It takes index kPageCount, which SelectPage uses for any index out of range.
    none->setObjectName("NoPage");
    RzPageControl1->addWidget(none);
}

// --- Message panel ---

void TForm1::MessageShow(const QString& text)
{
    // The message page is filled and shown, and the focus moves to OK so the keyboard acts on it.
    MESPANEL->setMessage(text);
    MESPANEL->showPage(MessagePanel::MessagePage);
    MESPANEL->OKMES->setFocus();
}

void TForm1::ProgressStart(unsigned value, unsigned total, const QString& text)
{
    // The form draws nothing here; it hands the values to the link session, which keeps the
    // progress state.
    link_->session().progressStart(value, total, text.toStdString());
}

void TForm1::showProgress(unsigned value, unsigned total, const QString& text)
{
    if (total != 0)
        MESPANEL->ProgressBar2->setValue(static_cast<int>(quint64{value} * 100u / total));
    // The text "0" keeps the current process text.
    if (text != "0")
        MESPANEL->Lprocess->setText(text);
    MESPANEL->showPage(MessagePanel::ProgressPage);
}

void TForm1::TimerProgressTimer()
{
    if (link_->session().watch().runningMode()) {
        QProgressBar* bar = MESPANEL->ProgressBar2;
        // 0, 10, ... 100, 0 ...; a percent left between two steps still reaches 100.
        const int percent = std::max(0, bar->value());
        // For example, 95 becomes 100, and 100 becomes 0 because 101 passes 100. A value below 0,
        // such as a bar never set, is taken as 0 and becomes 10.
        bar->setValue(percent + 1 > 100 ? 0 : std::min(percent + 10, 100));
    }
    // Called on every tick, whether or not the bar moved.
    link_->session().onProgressTick(); // past the limit: M4
}

void TForm1::ProgressEnd(const QString& text)
{
    link_->session().progressEnd(text.toStdString());
}

void TForm1::hideProgress(const QString& text)
{
    MESPANEL->hide();
    // As in showProgress, "0" means no message after hiding.
    if (text != "0")
        MessageShow(text);
}

// These read the progress state from the link session; the form keeps none of its own.
int TForm1::progressTick() const
{
    return link_->session().watch().ticks();
}

int TForm1::progressLimit() const
{
    return link_->session().watch().limit();
}

int TForm1::progressParts() const
{
    return link_->session().watch().parts();
}

bool TForm1::progressRunning() const
{
    return link_->session().progressTimerActive();
}

int TForm1::lastUserOperation() const
{
    return link_->session().lastUserOperation();
}

void TForm1::OKMESClick()
{
    MESPANEL->hide();
}

void TForm1::Button2Click()
{
    MESPANEL->hide();
}

// --- Pages and menu ---

void TForm1::SelectPage(int index)
{
    // Any index outside 0 to kPageCount - 1, such as -1, selects the empty page at kPageCount, so
    // no real page shows.
    RzPageControl1->setCurrentIndex(index >= 0 && index < kPageCount ? index : kPageCount);
}

int TForm1::ActivePageIndex() const
{
    const int i = RzPageControl1->currentIndex();
    // The empty page reads back as -1.
    return i >= 0 && i < kPageCount ? i : -1;
}

void TForm1::ButtonEnabled(bool connected)
{
    // Only pictures 4, 6, 7, 8 and 9 follow the connection. Then page 1 (monitoring) is shown when
    // connected and page 0 (settings) when not.
    for (int i : kModemPictures)
        MImage[i]->setEnabled(connected);
    SelectPage(connected ? 1 : 0);
}

void TForm1::LoadMenuImages()
{
    for (int i = 0; i < kMenuCount; ++i)
        MImage[i]->setPicture(QString(":/kmx/%1.svg").arg(kMenuPictures[i]));
}

void TForm1::MinzImageClick()
{
    showMinimized();
}

void TForm1::CloseImageClick()
{
    close();
}

// --- Life cycle ---

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // shown_ limits this to the first show, so a restore from minimised neither re-centres the
    // window nor reloads anything.
    if (!shown_) {
        shown_ = true;
        // Centred on the screen when shown.
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            // Centred within the available area using the frame geometry; for example, an area
            // 1920 wide and a frame 800 wide give x = 560.
            move(area.x() + (area.width() - frameGeometry().width()) / 2,
                 area.y() + (area.height() - frameGeometry().height()) / 2);
        }
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        // A refused confirmation ignores the event and the window stays open. closed_ stays false,
        // so the next close asks again.
        if (!confirmClose()) {
            event->ignore();
            return;
        }
        closed_ = true;
        FormClose();
    }
    // After the first accepted close, later close events are accepted without asking and without
    // running FormClose again.
    event->accept();
}

void TForm1::FormShow()
{
    // The window's size is fixed, so centring the message panel once holds for the whole run.
    MESPANEL->move((width() - MESPANEL->width()) / 2, (height() - MESPANEL->height()) / 2);
    Panel32->move(7, 473);
    // The saved settings are read before the language and the configuration file are applied.
    ReadFormSettings();
    LoadMenuImages();
    SetLanguage(language_);
    // The controls show the parameter set from the start, so a file that is not a
    // configuration (which leaves the set as it is) still shows what a save writes.
    modelToControls();
    // A configuration path that does not open falls back to the default configuration.
    if (!OpenFromFile(configPath_))
        Load_default();
    configurationKept(); // also when the file was no configuration
    // The window starts disconnected, with the modem pictures disabled and the settings page
    // shown, before the link starts on comPort_.
    ButtonEnabled(false);
    link_->start(comPort_.toStdString());
    GetConfiguratorVersionFromServer();
    // Five columns, set before the grid is cleared; the language texts at the end replace them.
    ModDataGrid->setHorizontalHeaderLabels({"№", "Адрес", "Регистр", "Значение", "Актуальность"});
    clearMonitoringGrid();
    settingsPage->analyzerTab->setHeaders();
    applyWindowTexts(*this, languageFile()); // the headers just set, in the language
}

void TForm1::clearMonitoringGrid()
{
    monitoringPage->clearGrid();
}

void TForm1::FormClose()
{
    // The link stops before the settings are saved.
    link_->stop();
    SaveFormSettings();
}
