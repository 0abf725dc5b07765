/*
 * Builds and drives the dispatcher's main window. The constructor picks a link (a TcpServerLink it
 * owns when none is given), wraps it in a ConsoleSession, lays out the strip, the three pages and
 * the two floating panels, wires the session's signals to the controls and starts a 3-second poll
 * timer. On the first show the login panel appears over the disabled pages, filled from the
 * settings file. A login enables the pages; a lost connection disables them and brings the login
 * panel back. Closing writes the four login fields back unless saveSettingsOnClose is cleared, and
 * every message box goes through ShowBox and the replaceable messageBox callback.
 */
#include "form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "desktop/formfont.h"
#include "dispatcher/session/tcpserverlink.h"

using namespace kmx;
using namespace kmx::disp;

namespace
{

// The strip's picture: a blue band with the product's name written upwards.
QPixmap decorativePicture(QSize size)
{
    // The white fill shows as the 8-pixel margin left around the gradient rectangle.
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(32, 84, 150));
    g.setColorAt(1, QColor(120, 170, 225));
    // Inset by 8 pixels on each side: for the 73 x 260 label this paints a 57 x 244 band.
    p.fillRect(QRect(8, 8, size.width() - 16, size.height() - 16), g);
    p.setPen(Qt::white);
    QFont f = kmx::formFont(18);
    f.setBold(true);
    p.setFont(f);
    // Moving the origin near the bottom centre and rotating by -90 degrees makes the text run
    // upwards; for 73 x 260 the origin lands at (43, 240).
    p.translate(size.width() / 2 + 7, size.height() - 20);
    p.rotate(-90);
    p.drawText(0, 0, QStringLiteral("Velmora KMX"));
    return pm;
}

} // namespace

TForm1::TForm1(const QString& home, ServerLink* link, std::unique_ptr<ConsoleSettings> settings,
               QWidget* parent)
    : QWidget(parent),
      settings_(settings ? std::move(settings) : std::make_unique<ConsoleSettings>()),
      pairTool_(home)
{
    // Without a link, the window creates a TcpServerLink and owns it through ownLink_, so the
    // session's reference stays valid while the window lives.
    if (!link) {
        ownLink_ = std::make_unique<TcpServerLink>();
        link = ownLink_.get();
    }
    link_ = link;
    // The session keeps a reference to *link_, so the link must outlive it.
    session_ = std::make_unique<ConsoleSession>(*link_);
    // The default callback opens a modal box titled with the window title: critical for Error,
    // information for anything else.
    messageBox = [this](BoxKind kind, const QString& text) {
        if (kind == BoxKind::Error)
            QMessageBox::critical(this, windowTitle(), text);
        else
            QMessageBox::information(this, windowTitle(), text);
    };
    // The handlers set up by connectSession dereference controls that buildWindow creates, so the
    // window is built first.
    buildWindow();
    connectSession();

    // Parented to the window, so it is deleted with it. It starts at once and calls pollTick every
    // 3000 ms, before as well as after a login.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

TForm1::~TForm1()
{
    session_.reset(); // before the link it listens to
}

void TForm1::ShowBox(BoxKind kind, const QString& text)
{
    // With messageBox cleared, every box is silently dropped.
    if (messageBox)
        messageBox(kind, text);
}

void TForm1::buildWindow()
{
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Диспетчер сервера модемов Velmora KMX 232/485"));
    // Tahoma 8 pt, from fonts-wine when present. Set for the whole application too: with
    // the window's style sheet, a font set on the window is not passed on to its children.
    const QFont font = kmx::formFont();
    QApplication::setFont(font);
    setFont(font);
    // Auto-fill with a white Window colour paints white behind the strip, the pages and the
    // floating panels.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(kClientWidth, kClientHeight);

    // Panel1 is a 5-pixel band across the top and Panel2 the 73-pixel column below it on the left.
    // The tab widget takes the rest, 831 x 260.
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, kClientWidth, 5);
    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(0, 5, 73, kClientHeight - 5);
    auto* picture = new QLabel(Panel2);
    picture->setGeometry(0, 0, 73, kClientHeight - 5);
    picture->setPixmap(decorativePicture(picture->size()));

    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName("RzPageControl1");
    RzPageControl1->setGeometry(73, 5, kClientWidth - 73, kClientHeight - 5);
    RzPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 19px; }"));
    // The pages stay disabled until the session reports loggedIn.
    RzPageControl1->setEnabled(false);
    // The build order fixes the tab indices (monitoring 0, settings 1, pairs 2); the index 2
    // tested below, in Button6Click and in buildPairPage depends on it.
    buildMonitoringPage();
    buildServerPage();
    buildPairPage();
    connect(RzPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Each time the pair page becomes current, the pair tool is run again to refresh the list.
        if (index == 2)
            TabSheet3Show();
    });

    // Created after the tab widget, the panels are later siblings and so are stacked above the
    // pages.
    buildLoginPanel();
    buildModemPanel();
    // The two panels float over the pages: a frame sets them apart.
    setStyleSheet(QStringLiteral(
        "QGroupBox#Autent, QGroupBox#PMODEM { background: white; border: 1px solid #7f9db9;"
        " margin-top: 0; }"
        "QGroupBox#Autent::title, QGroupBox#PMODEM::title { subcontrol-origin: padding;"
        " left: 8px; top: 3px; }"));
}

void TForm1::buildLoginPanel()
{
    Autent = new QGroupBox(QStringLiteral("Авторизация"), this);
    Autent->setObjectName("Autent");
    Autent->resize(176, 158);
    Autent->setAutoFillBackground(true);
    Autent->hide();
    // Each row holds the address of the member pointer, so the loop both creates each edit and
    // stores it in its field. Maximum lengths are 20, 5, 5 and 9 characters.
    const struct {
        const char* label;
        QLineEdit** edit;
        const char* name;
        int maxLength;
    } rows[] = {{"Адрес", &SADR, "SADR", 20},
                {"Порт", &SPORT, "SPORT", 5},
                {"Логин", &SLOGIN, "SLOGIN", 5},
                {"Пароль", &SPASS, "SPASS", 9}};
    // Rows are placed at y = 22, 48, 74 and 100, which leaves the button at 126.
    int y = 22;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.label), Autent);
        label->setGeometry(10, y + 3, 50, 14);
        *r.edit = new QLineEdit(Autent);
        (*r.edit)->setObjectName(r.name);
        (*r.edit)->setGeometry(62, y, 104, 21);
        (*r.edit)->setMaxLength(r.maxLength);
        y += 26;
    }
    SPASS->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton(QStringLiteral("Авторизоваться"), Autent);
    Button1->setObjectName("Button1");
    Button1->setGeometry(38, 126, 100, 24);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

QLineEdit* TForm1::digitsEdit(QWidget* parent, const char* name, int maxLength)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    // The validator is parented to the edit and deleted with it. "[0-9]*" also accepts an empty
    // text, so an emptied field passes.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return e;
}

void TForm1::centre(QWidget* panel)
{
    // Integer division centres the panel in the window's current size: the 176 x 158 login panel
    // in 904 x 265 goes to (364, 53).
    panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
}

void TForm1::connectSession()
{
    ConsoleSession* s = session_.get();
    // The login and password are read from the fields when the session asks for them, not taken
    // from the values given to logIn.
    s->setCredentialsSource([this] {
        DispatcherCredentials c;
        c.login = SLOGIN->text().toStdString();
        c.password = SPASS->text().toStdString();
        return c;
    });
    // Session messages appear as information boxes; conversion errors and connection failures
    // appear as critical boxes.
    connect(s, &ConsoleSession::message, this,
            [this](const QString& t) { ShowBox(BoxKind::Message, t); });
    connect(s, &ConsoleSession::conversionError, this,
            [this](const QString& t) { ShowBox(BoxKind::Error, t); });
    connect(s, &ConsoleSession::connectFailed, this,
            [this](const QString& reason) { ShowBox(BoxKind::Error, reason); });
    connect(s, &ConsoleSession::loggedIn, this, [this] {
        RzPageControl1->setEnabled(true);
        Autent->hide();
    });
    connect(s, &ConsoleSession::connectionLost, this, [this] {
        // A change typed into the panel now could go nowhere.
        PMODEM->hide();
        // The pages are locked again and the login panel is re-centred and brought to the front.
        RzPageControl1->setEnabled(false);
        centre(Autent);
        Autent->show();
        Autent->raise();
    });
    // rowsReset redraws the whole table; rowChanged redraws a single row.
    connect(s, &ConsoleSession::rowsReset, this, &TForm1::showTableRows);
    connect(s, &ConsoleSession::rowChanged, this, &TForm1::showTableRow);
    connect(s, &ConsoleSession::serverParamsReceived, this, &TForm1::ViewServerParams);
    // After the server's settings change, the new dispatcher port, login and password are copied
    // into the login fields; the address is left as it was.
    connect(s, &ConsoleSession::serverParamsChanged, this, &TForm1::copyNewLoginFields);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // shown_ limits FormShow to the first show, so later show events do not overwrite what the
    // operator typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    // Titles are set first, so row 0 supplies the header texts that showTableRows reads.
    session_->table().setTitles();
    showTableRows();
    RzPageControl1->setEnabled(false);
    centre(Autent);
    Autent->show();
    Autent->raise();
    QString problem;
    // A read problem is only printed to stderr; the fields are still filled from whatever read
    // returned.
    const LoginFields f = settings_->read(&problem);
    if (!problem.isEmpty())
        std::fprintf(stderr, "DispServerKMX: %s\n", problem.toUtf8().constData());
    SADR->setText(f.address);
    SPORT->setText(f.port);
    SLOGIN->setText(f.login);
    SPASS->setText(f.password);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The close is always accepted, whatever FormClose did.
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    if (!saveSettingsOnClose)
        return;
    // A file that cannot be written is reported and never keeps the window open.
    const QString error =
        settings_->write({SADR->text(), SPORT->text(), SLOGIN->text(), SPASS->text()});
    if (!error.isEmpty())
        std::fprintf(stderr, "DispServerKMX: settings not saved: %s\n", error.toUtf8().constData());
}

void TForm1::Button1Click()
{
    // All four fields are passed as raw text; checking them is left to the session.
    session_->logIn({SADR->text(), SPORT->text(), SLOGIN->text(), SPASS->text()});
}

void TForm1::Timer1Timer()
{
    session_->pollTick();
}

void TForm1::copyNewLoginFields()
{
    // These copies fit because DISPLOGIN and DISPPASS have the same maximum lengths (5 and 9) as
    // SLOGIN and SPASS.
    SPORT->setText(DPORT->text());
    SLOGIN->setText(DISPLOGIN->text());
    SPASS->setText(DISPPASS->text());
}
