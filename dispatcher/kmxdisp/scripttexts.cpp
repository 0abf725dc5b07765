/*
 * Keeps the language of a kmxdisp run and puts the console session's messages into it. The
 * language is one global that starts as English, is chosen from a command-line word or the locale
 * variables, and is read by say() for kmxdisp's own paired texts and by sessionText() for session
 * messages. English output comes from exact-match tables for fixed messages and from regular
 * expressions for messages that carry a field name or numbers, whose captured parts are reused. A
 * text that matches nothing passes through unchanged.
 */
#include "dispatcher/kmxdisp/scripttexts.h"

#include <QRegularExpression>

namespace kmx::disp
{
namespace
{

// Read on each say() and sessionText() call, so a change applies to every later message.
ScriptLanguage g_language = ScriptLanguage::English;

// A Russian text and its English counterpart, both UTF-8.
struct Pair {
    const char* russian;
    const char* english;
};

// The session's fixed messages.
const Pair kMessages[] = {
    {"Вы не авторизованы", "Not logged in"},
    {"Не правильно указан логин", "Wrong login"},
    {"Не правильно указан пароль", "Wrong password"},
    {"Заполните поля", "Fill in the server address, port, login and password"},
    {"Соединение прервано", "Connection lost"},
    {"Соединение прервано: на сервере уже работает другой диспетчер",
     "Connection closed: another dispatcher is logged in to the server"},
    {"Параметры модема изменены", "Modem parameters changed"},
    {"Параметры сервера изменены", "Server parameters changed"},
    {"Параметры сервера не изменены: сервер не смог их записать",
     "Server parameters not changed: the server could not write them"},
    {"Параметры сервера не изменены: сервер не принимает пустой пароль диспетчера",
     "Server parameters not changed: the server refuses an empty dispatcher password"},
    {"Нет соединения с сервером: ничего не отправлено",
     "No connection to the server: nothing was sent"},
    {"Проверьте правильность заполнения полей", "A setting is empty"},
    {"Порт модемов и диспетчера не может быть одним!",
     "modemsport and dispport cannot be the same port"},
    {"Начало диапазона назначаемых портов больше его конца", "tcpmin is above tcpmax"},
    {"Диапазон назначаемых портов не должен включать порт модемов и порт диспетчера",
     "The range tcpmin-tcpmax must not hold modemsport or dispport"},
    {"Подтвердите ввод пароля", "The two new passwords differ"},
    {"Пароль диспетчера не может быть пустым", "The dispatcher password cannot be empty"},
};

// The fields named in the checks' messages, by the names kmxdisp takes them under.
const Pair kFields[] = {
    {"Порт", "port"},
    {"Логин", "login"},
    {"Пароль", "password"},
    {"TCP порт", "tcpport"},
    {"COM порт", "comport"},
    {"Serial", "serial"},
    {"Порт модемов", "modemsport"},
    {"Порт диспетчера", "dispport"},
    {"Диапазон назначаемых портов", "tcpmin/tcpmax"},
    {"Стартовый номер COM порта", "startcomport"},
    {"Логин диспетчера", "displogin"},
    {"Пароль диспетчера", "new password"},
};

// A field with no entry keeps its Russian name, so an unknown field still names something
// readable.
QString field(const QString& russian)
{
    for (const Pair& f : kFields)
        if (russian == QString::fromUtf8(f.russian))
            return QString::fromUtf8(f.english);
    return russian;
}

// Fixed messages are tried first by exact equality, then the patterns in turn.
QString englishOf(const QString& text)
{
    for (const Pair& m : kMessages)
        if (text == QString::fromUtf8(m.russian))
            return QString::fromUtf8(m.english);
    // Static, so each pattern is compiled only once for all calls.
    static const QRegularExpression range(
        QStringLiteral("^Значение поля \"(.+)\" должно быть в диапазоне (\\d+)-(\\d+)$"));
    static const QRegularExpression longer(
        QStringLiteral("^Значение поля \"(.+)\" длиннее (\\d+) символов$"));
    static const QRegularExpression codePage(QStringLiteral(
        "^Значение поля \"(.+)\" содержит знак, которого нет в кодировке Windows-1251$"));
    static const QRegularExpression portRange(
        QStringLiteral("^Значение порта должно быть в диапазоне (.*)-(.*)$"));
    static const QRegularExpression portTaken(
        QStringLiteral("^Порт (\\d+) уже назначен модему (.+)$"));
    // For example, the range message naming "TCP порт" with 0-65535 becomes "tcpport must be
    // between 0 and 65535".
    if (auto m = range.match(text); m.hasMatch())
        return QStringLiteral("%1 must be between %2 and %3")
            .arg(field(m.captured(1)), m.captured(2), m.captured(3));
    if (auto m = longer.match(text); m.hasMatch())
        return QStringLiteral("%1 is longer than %2 characters")
            .arg(field(m.captured(1)), m.captured(2));
    if (auto m = codePage.match(text); m.hasMatch())
        return QStringLiteral("%1 holds a character that Windows-1251 does not have")
            .arg(field(m.captured(1)));
    // The bounds are taken as any text, not only digits, and are printed as they stand.
    if (auto m = portRange.match(text); m.hasMatch())
        return QStringLiteral("tcpport must be 0 or within the server's range %1-%2")
            .arg(m.captured(1), m.captured(2));
    if (auto m = portTaken.match(text); m.hasMatch())
        return QStringLiteral("TCP port %1 is already given to modem %2")
            .arg(m.captured(1), m.captured(2));
    return text;
}

// In Russian the session's messages already fit, and only the platform's English integer
// conversion error is rewritten.
QString russianOf(const QString& text)
{
    // The platform's conversion error is the one English text of the session.
    static const QRegularExpression conversion(
        QStringLiteral("^'(.*)' is not a valid integer value$"));
    if (auto m = conversion.match(text); m.hasMatch())
        return QStringLiteral("'%1' — не целое число").arg(m.captured(1));
    return text;
}

} // namespace

// Matching is exact and case-sensitive, so "RU" or "ru_RU" yields nothing.
std::optional<ScriptLanguage> parseScriptLanguage(const QString& text)
{
    if (text == QLatin1String("ru"))
        return ScriptLanguage::Russian;
    if (text == QLatin1String("en"))
        return ScriptLanguage::English;
    return std::nullopt;
}

ScriptLanguage scriptLanguageFromEnvironment()
{
    // The first of these that is set decides, as for the C library's messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("ru")) ? ScriptLanguage::Russian
                                                         : ScriptLanguage::English;
    }
    return ScriptLanguage::English;
}

void setScriptLanguage(ScriptLanguage language)
{
    g_language = language;
}

ScriptLanguage scriptLanguage()
{
    return g_language;
}

QString say(const char* russian, const char* english)
{
    // Both texts are UTF-8 literals, and only the chosen one is converted.
    return QString::fromUtf8(g_language == ScriptLanguage::Russian ? russian : english);
}

QString sessionText(const QString& russian)
{
    return g_language == ScriptLanguage::Russian ? russianOf(russian) : englishOf(russian);
}

} // namespace kmx::disp
