#include "dispatcher/session/entrychecks.h"

namespace kmx::disp
{
namespace
{

CheckFailure refused(const QString& text)
{
    return CheckFailure{false, text};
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
    if (i >= t.size() || t.size() - i > 10)
        return CheckFailure{true, conversionErrorText(text)};
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return CheckFailure{true, conversionErrorText(text)};
        v = v * 10 + (t[i].unicode() - '0');
    }
    v = negative ? -v : v;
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
    if (v < 0 || v > max)
        return refused(QStringLiteral("Значение поля \"%1\" должно быть в диапазоне 0-%2")
                           .arg(field)
                           .arg(max));
    out = static_cast<unsigned>(v);
    return std::nullopt;
}

CheckResult checkLoginFilled(const LoginFields& f)
{
    if (f.address.isEmpty() || f.port.isEmpty() || f.login.isEmpty() || f.password.isEmpty())
        return refused(QStringLiteral("Заполните поля"));
    return std::nullopt;
}

CheckResult checkModemPanel(ModemPanelFields& f, const QString& tcpMin, const QString& tcpMax,
                            quint16& tcpPort, quint16& comPort)
{
    if (f.tcpPort.isEmpty())
        f.tcpPort = QStringLiteral("0");
    if (f.tcpPort != QLatin1String("0")) {
        qint64 tcp = 0, lo = 0, hi = 0;
        for (auto [text, value] :
             {std::pair<const QString*, qint64*>{&f.tcpPort, &tcp}, {&tcpMin, &lo}, {&tcpMax, &hi}})
            if (auto failed = readInteger(*text, *value))
                return failed;
        if (tcp < lo || tcp > hi)
            return refused(QStringLiteral("Значение порта должно быть в диапазоне ") + tcpMin +
                           "-" + tcpMax);
    }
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
    if (f.modemPort == f.dispatcherPort)
        return refused(QStringLiteral("Порт модемов и диспетчера не может быть одним!"));
    if (f.password != f.passwordAgain)
        return refused(QStringLiteral("Подтвердите ввод пароля"));
    const struct {
        const QString& text;
        const char* field;
        std::uint16_t& value;
    } numbers[] = {
        {f.modemPort, "Порт модемов", out.modemPort},
        {f.dispatcherPort, "Порт диспетчера", out.dispatcherPort},
        {f.tcpMin, "Диапазон назначаемых портов", out.tcpMin},
        {f.tcpMax, "Диапазон назначаемых портов", out.tcpMax},
        {f.startComPort, "Стартовый номер COM порта", out.startComPort},
    };
    for (const auto& n : numbers)
        if (auto failed = readPort(n.text, QString::fromUtf8(n.field), n.value))
            return failed;
    // The window's fields hold no more than the protocol's fields; a script is held to
    // the same, so that a login or password is never cut short unseen.
    if (f.login.size() > 5)
        return refused(QStringLiteral("Значение поля \"Логин диспетчера\" длиннее 5 символов"));
    if (f.password.size() > 9)
        return refused(QStringLiteral("Значение поля \"Пароль диспетчера\" длиннее 9 символов"));
    out.credentials.login = f.login.toStdString();
    out.credentials.password = f.password.toStdString();
    return std::nullopt;
}

} // namespace kmx::disp
