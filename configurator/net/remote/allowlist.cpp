#include "allowlist.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kmx
{

Expected<AllowList> AllowList::parse(const std::string& text)
{
    AllowList list;
    const QStringList parts =
        QString::fromStdString(text).split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        auto net = QHostAddress::parseSubnet(part.contains('/')   ? part
                                             : part.contains(':') ? part + "/128"
                                                                  : part + "/32");
        if (net.first.isNull() || net.second < 0)
            return Expected<AllowList>::failure("\"" + part.toStdString() +
                                                "\" is not a network (ADDRESS[/BITS])");
        list.nets_.push_back(net);
    }
    list.text_ = parts.join(',').toStdString();
    return list;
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
