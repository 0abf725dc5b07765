/*
 * Parses an allow list of networks and matches caller addresses against it. entries() splits the
 * text, and network() turns each entry into a subnet. parse() refuses the whole text at the first
 * entry that fails and keeps the entries joined by commas in text_. allows() admits everyone when
 * the list is empty.
 */
#include "allowlist.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kmx
{

namespace
{
QStringList entries(const std::string& text)
{
    // Any run of commas, semicolons or whitespace separates entries, and empty pieces are skipped.
    return QString::fromStdString(text).split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts);
}

// An address alone is a network of that one address.
std::pair<QHostAddress, int> network(const QString& entry)
{
    return QHostAddress::parseSubnet(entry.contains('/')   ? entry
                                     : entry.contains(':') ? entry + "/128"
                                                           : entry + "/32");
}

bool valid(const std::pair<QHostAddress, int>& net)
{
    // Qt's parseSubnet gives a null address and a negative length for text it cannot parse.
    return !net.first.isNull() && net.second >= 0;
}
} // namespace

Expected<AllowList> AllowList::parse(const std::string& text)
{
    if (const std::string bad = badEntry(text); !bad.empty())
        return Expected<AllowList>::failure("\"" + bad + "\" is not a network (ADDRESS[/BITS])");
    AllowList list;
    const QStringList parts = entries(text);
    for (const QString& part : parts)
        list.nets_.push_back(network(part));
    list.text_ = parts.join(',').toStdString();
    return list;
}

std::string AllowList::badEntry(const std::string& text)
{
    for (const QString& part : entries(text))
        if (!valid(network(part)))
            return part.toStdString();
    return {};
}

bool AllowList::allows(const std::string& address) const
{
    if (nets_.empty())
        return true;
    QHostAddress caller(QString::fromStdString(address));
    bool mapped = false;
    const quint32 v4 = caller.toIPv4Address(&mapped);
    if (mapped)
        caller = QHostAddress(v4);
    for (const auto& net : nets_)
        if (caller.isInSubnet(net))
            return true;
    return false;
}

} // namespace kmx
