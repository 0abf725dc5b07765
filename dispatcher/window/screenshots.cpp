/*
 * Takes the window through a fixed tour for --screenshots and grabs each stop to a PNG: the login
 * page, the table after logging in, the first modem's panel when the table has rows, the server
 * page and the COM pair page. Message boxes go to stderr and the window is told not to save its
 * settings on close, so the tour needs nobody at the screen. save() records only files that were
 * written, so the returned list shows which pages made it.
 */
#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "form1.h"

using namespace kmx::disp;

void Screenshots::save(const QString& name)
{
    // Lets pending layout and painting run, so the grab shows the page just switched to.
    QApplication::processEvents();
    const QString path = QDir(folder_).filePath(name + ".png");
    if (form_.grab().save(path, "PNG"))
        written_ << path;
}

void Screenshots::logIn(int timeoutMs)
{
    // Until the table is listed and one polling round has filled its live columns, or
    // the login failed, or the time is up.
    ConsoleSession& s = form_.session();
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // After the listing, one polling round is started by hand when polling is on, and
    // pollRoundFinished ends the wait; without polling, the listing is the end.
    QObject::connect(&s, &ConsoleSession::listingFinished, &loop, [&] {
        if (s.pollingOn())
            form_.Timer1Timer();
        else
            loop.quit();
    });
    QObject::connect(&s, &ConsoleSession::pollRoundFinished, &loop, &QEventLoop::quit);
    QObject::connect(&s, &ConsoleSession::connectFailed, &loop, &QEventLoop::quit);
    QObject::connect(&s, &ConsoleSession::message, &loop, &QEventLoop::quit);
    QObject::connect(&s, &ConsoleSession::conversionError, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    form_.Button1Click();
    // exec() is entered only while the limit still runs, because the limit's timeout is the one
    // way out that is sure to come.
    if (limit.isActive())
        loop.exec();
}

QStringList Screenshots::renderAll(const QString& folder, int loginTimeoutMs)
{
    written_.clear();
    folder_ = folder;
    // When the folder cannot be made, nothing is rendered and the empty list tells the caller so.
    if (!QDir().mkpath(folder))
        return {};
    form_.saveSettingsOnClose = false;
    form_.messageBox = [](TForm1::BoxKind, const QString& text) {
        std::fprintf(stderr, "DispServerKMX: %s\n", text.toUtf8().constData());
    };
    form_.show();
    save("1_login");
    logIn(loginTimeoutMs);
    form_.RzPageControl1->setCurrentIndex(0);
    save("2_table");
    if (form_.ModemsList->rowCount() > 0) {
        form_.ModemsList->setCurrentCell(0, 1);
        form_.ModemsListDblClick();
        if (form_.PMODEM->isVisible())
            save("3_modem_panel");
        form_.Button5Click();
    }
    form_.RzPageControl1->setCurrentIndex(1);
    save("4_server");
    form_.Button6Click();
    save("5_com_pairs");
    form_.RzPageControl1->setCurrentIndex(0);
    return written_;
}
