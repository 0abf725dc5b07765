/*
 * Turns what the operator typed into numbers and protocol values. Each check returns nothing on
 * success, or a CheckFailure whose conversion flag separates a non-numeric text from a range or
 * rule message. readInteger is the base parser, and readNumber, readPort and readListenPort narrow
 * its result. The panel checks chain these in field order and return the first failure.
 * checkModemPanel also rewrites empty port fields to "0" in place, and checkServerPage fills its
 * record as it goes.
 */
#include "dispatcher/session/entrychecks.h"

#include "common/codepage.h"

namespace kmx::disp
{
namespace
{

CheckFailure refused(const QString& text)
{
    return CheckFailure{false, text};
}

// Whether the server can keep the text as it is: it holds 8-bit Windows-1251 text, in
// which anything else would become "?".
bool fitsCodePage(const QString& text)
{
    // The text is converted to Windows-1251 and back; any character the code page lacks comes back
    // different, so the comparison fails.
    const std::string utf8 = text.toStdString();
    return cp1251ToUtf8(utf8ToCp1251(utf8)) == utf8;
}

// A login or password as the protocol's fields hold them: at most 5 and 9 characters of
// Windows-1251. `login` and `password` name the fields in the messages.
CheckResult checkCredentialTexts(const QString& login, const QString& password,
                                 const QString& loginField, const QString& passwordField)
{
    const struct {
        const QString& text;
        const QString& field;
        int max;
    } texts[] = {{login, loginField, 5}, {password, passwordField, 9}};
    // The login is checked before the password, and length before code page; the first failure
    // ends the loop. Length counts QString units, so a six-character login exceeds its limit of 5.
    for (const auto& t : texts) {
        if (t.text.size() > t.max)
            return refused(
                QStringLiteral("Значение поля \"%1\" длиннее %2 символов").arg(t.field).arg(t.max));
        if (!fitsCodePage(t.text))
            return refused(QStringLiteral("Значение поля \"%1\" содержит знак, которого нет в "
                                          "кодировке Windows-1251")
                               .arg(t.field));
    }
    return std::nullopt;
}

// A port of a listener: 1 to 65535.
CheckResult readListenPort(const QString& text, const QString& field, std::uint16_t& out)
{
    unsigned v = 0;
    if (auto failed = readNumber(text, field, 65535, v))
        return failed;
    // readNumber already allows 0, so this is the only step that rejects it: "0" gives the
    // "1-65535" message.
    if (v == 0)
        return refused(
            QStringLiteral("Значение поля \"%1\" должно быть в диапазоне 1-65535").arg(field));
    out = static_cast<std::uint16_t>(v);
    return std::nullopt;
}

} // namespace

CheckResult readPort(const QString& text, const QString& field, quint16& out)
{
    unsigned v = 0;
    if (auto failed = readNumber(text, field, 65535, v))
        return failed;
    out = static_cast<quint16>(v);
    return std::nullopt;
}

QString conversionErrorText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

CheckResult readInteger(const QString& text, qint64& out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (!t.isEmpty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        i = 1;
    }
    // Refuses an empty text, a lone sign with nothing after it, and more than 10 digits; ten
    // digits at most keep v within qint64 before the 32-bit range check below.
    if (i >= t.size() || t.size() - i > 10)
        return CheckFailure{true, conversionErrorText(text)};
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return CheckFailure{true, conversionErrorText(text)};
        v = v * 10 + (t[i].unicode() - '0');
    }
    v = negative ? -v : v;
    // "2147483647" and "-2147483648" pass, while "2147483648" fails here with the conversion text.
    if (v > 2147483647LL || v < -2147483648LL)
        return CheckFailure{true, conversionErrorText(text)};
    out = v;
    return std::nullopt;
}

CheckResult readNumber(const QString& text, const QString& field, unsigned max, unsigned& out)
{
    qint64 v = 0;
    if (auto failed = readInteger(text, v))
        return failed;
    // A conversion failure passes through above with conversion set; this range failure has it
    // unset. For example, "-5" with max 65535 gives the "0-65535" message.
    if (v < 0 || v > max)
        return refused(QStringLiteral("Значение поля \"%1\" должно быть в диапазоне 0-%2")
                           .arg(field)
                           .arg(max));
    out = static_cast<unsigned>(v);
    return std::nullopt;
}

CheckResult checkLoginFilled(const LoginFields& f)
{
    // Emptiness is checked before the length and code-page rules, so an empty login never reaches
    // them.
    if (f.address.isEmpty() || f.port.isEmpty() || f.login.isEmpty() || f.password.isEmpty())
        return refused(QStringLiteral("Заполните поля"));
    // Never cut short unseen: a login or password that the request cannot carry whole.
    return checkCredentialTexts(f.login, f.password, QStringLiteral("Логин"),
                                QStringLiteral("Пароль"));
}

CheckResult checkModemPanel(ModemPanelFields& f, const QString& tcpMin, const QString& tcpMax,
                            quint16& tcpPort, quint16& comPort)
{
    if (f.tcpPort.isEmpty())
        f.tcpPort = QStringLiteral("0");
    // Only the exact text "0" skips the range; "00" reads as 0 and is checked against
    // tcpMin..tcpMax like any other port.
    if (f.tcpPort != QLatin1String("0")) {
        qint64 tcp = 0, lo = 0, hi = 0;
        for (auto [text, value] :
             {std::pair<const QString*, qint64*>{&f.tcpPort, &tcp}, {&tcpMin, &lo}, {&tcpMax, &hi}})
            if (auto failed = readInteger(*text, *value))
                return failed;
        // Both ends are included: with tcpMin "4000" and tcpMax "4999", "4999" passes and "5000"
        // is refused, and the message repeats the two texts as typed.
        if (tcp < lo || tcp > hi)
            return refused(QStringLiteral("Значение порта должно быть в диапазоне ") + tcpMin +
                           "-" + tcpMax);
    }
    // This is still needed after the range check, since a range typed beyond 65535 would let a
    // larger port through it.
    if (auto failed = readPort(f.tcpPort, QStringLiteral("TCP порт"), tcpPort))
        return failed;
    if (f.comPort.isEmpty())
        f.comPort = QStringLiteral("0");
    unsigned com = 0;
    if (auto failed = readNumber(f.comPort, QStringLiteral("COM порт"), 32767, com))
        return failed;
    comPort = static_cast<quint16>(com);
    return std::nullopt;
}

CheckResult checkServerPage(const ServerPageFields& f, ServerParamsRecord& out)
{
    if (f.modemPort.isEmpty() || f.dispatcherPort.isEmpty() || f.tcpMin.isEmpty() ||
        f.tcpMax.isEmpty() || f.startComPort.isEmpty() || f.login.isEmpty())
        return refused(QStringLiteral("Проверьте правильность заполнения полей"));
    // Ports as numbers: "021331" and "21331" are one port, and a port the server could
    // not listen on (0) would cut every modem or dispatcher off.
    const struct {
        const QString& text;
        const char* field;
        std::uint16_t& value;
    } ports[] = {
        {f.modemPort, "Порт модемов", out.modemPort},
        {f.dispatcherPort, "Порт диспетчера", out.dispatcherPort},
        {f.tcpMin, "Диапазон назначаемых портов", out.tcpMin},
        {f.tcpMax, "Диапазон назначаемых портов", out.tcpMax},
    };
    // Each port is written into out as it passes, so after a failure out may already hold the
    // earlier ports. The two range fields share one name in the message.
    for (const auto& p : ports)
        if (auto failed = readListenPort(p.text, QString::fromUtf8(p.field), p.value))
            return failed;
    if (auto failed =
            readPort(f.startComPort, QStringLiteral("Стартовый номер COM порта"), out.startComPort))
        return failed;
    if (out.modemPort == out.dispatcherPort)
        return refused(QStringLiteral("Порт модемов и диспетчера не может быть одним!"));
    if (out.tcpMin > out.tcpMax)
        return refused(QStringLiteral("Начало диапазона назначаемых портов больше его конца"));
    // With a range of 21000 to 22000 and a modem port of 21331, this refuses; a port equal to
    // either end also counts as inside.
    for (std::uint16_t port : {out.modemPort, out.dispatcherPort})
        if (port >= out.tcpMin && port <= out.tcpMax)
            return refused(QStringLiteral("Диапазон назначаемых портов не должен включать порт "
                                          "модемов и порт диспетчера"));
    if (f.password != f.passwordAgain)
        return refused(QStringLiteral("Подтвердите ввод пароля"));
    // The server would lock every console out with it.
    if (f.password.isEmpty())
        return refused(QStringLiteral("Пароль диспетчера не может быть пустым"));
    // The window's fields hold no more than the protocol's fields; a script is held to
    // the same, so that a login or password is never cut short or changed unseen.
    if (auto failed = checkCredentialTexts(f.login, f.password, QStringLiteral("Логин диспетчера"),
                                           QStringLiteral("Пароль диспетчера")))
        return failed;
    // The credentials are set only after every check has passed.
    out.credentials.login = f.login.toStdString();
    out.credentials.password = f.password.toStdString();
    return std::nullopt;
}

} // namespace kmx::disp
