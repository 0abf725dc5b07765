#pragma once
// The checks the dispatcher runs on what the operator typed before anything is sent:
// the login panel, the modem parameter panel and the server settings page. The window
// and kmxdisp both run them, so a script is refused exactly where the window would be.
#include <QString>
#include <cstdint>
#include <optional>

#include "common/dispatcher_records.h"

namespace kmx::disp
{

struct CheckFailure {
    // A text that is not a number: the platform's conversion error, shown in the standard
    // error box. Otherwise one of the window's own messages.
    bool conversion = false;
    QString text;
};
using CheckResult = std::optional<CheckFailure>; // nothing = passed

// "'x' is not a valid integer value".
QString conversionErrorText(const QString& text);
// A decimal number as the platform's conversion takes it: an optional sign, then digits,
// within 32 bits.
CheckResult readInteger(const QString& text, qint64& out);
// A number from 0 to `max`.
// `field` names the field in the message of a number out of range.
CheckResult readNumber(const QString& text, const QString& field, unsigned max, unsigned& out);

struct LoginFields {
    QString address, port, login, password;
};
// "Заполните поля" when a field is empty; a login of more than 5 or a password of more
// than 9 characters, or one holding a character outside Windows-1251, is refused.
CheckResult checkLoginFilled(const LoginFields& fields);
// A port number of 0 to 65535.
CheckResult readPort(const QString& text, const QString& field, quint16& out);

struct ModemPanelFields {
    QString tcpPort, comPort, toModem;
};
// An empty TCP or COM port becomes "0" (in `fields`). A TCP port other than "0" must lie
// within tcpMin..tcpMax, both included: "Значение порта должно быть в диапазоне MIN-MAX".
// The numbers must fit their fields (TCP port 65535; COM number 32767, which the server
// reads back as a signed 16-bit number).
CheckResult checkModemPanel(ModemPanelFields& fields, const QString& tcpMin, const QString& tcpMax,
                            quint16& tcpPort, quint16& comPort);

struct ServerPageFields {
    QString modemPort, dispatcherPort, tcpMin, tcpMax, startComPort, login, password, passwordAgain;
};
// Empty fields; ports that are not 1 to 65535 (the first COM number 0 to 65535); equal
// modem and dispatcher ports (as numbers); a range whose start is above its end or that
// holds either port; an unconfirmed or empty password; a login or password longer than
// its field (5 and 9 characters) or holding a character outside Windows-1251;
// on success `out` holds the values to send (its header is left to the caller).
CheckResult checkServerPage(const ServerPageFields& fields, ServerParamsRecord& out);

} // namespace kmx::disp
