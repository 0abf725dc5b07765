/*
 * Routes every event through a try block, so an exception escaping a handler becomes a critical
 * box over the active window; the event then counts as unhandled.
 */
#include "guardedapplication.h"

#include <QMessageBox>
#include <exception>

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        QMessageBox::critical(activeWindow(), applicationName(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), applicationName(), "Unknown error");
    }
    return false;
}
