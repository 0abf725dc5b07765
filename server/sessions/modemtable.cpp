#include "modemtable.h"

namespace kmx
{

namespace
{
void setLogPrefix(ModemSlot& s)
{
    s.logPrefix = s.remoteAddress + " : " + s.imei;
    s.logPrefixText = LogMessage({s.logPrefix});
}
} // namespace

int ModemTable::takeFreeSlot()
{
    for (int steps = 0; steps < kSlots; ++steps) {
        if (slot(cursor_).isFree())
            return cursor_;
        cursor_ = (cursor_ + 1) % kSlots;
    }
    return -1;
}

int ModemTable::findByHandle(std::uint32_t handle) const
{
    if (handle == 0)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (slot(i).handle == handle)
            return i;
    return -1;
}

int ModemTable::FindSlotByImei(const std::string& imei) const
{
    // An empty IMEI names no modem: it would find the first free slot, or a connection
    // that has not identified yet (and the dispatcher would drop that one).
    if (imei.empty())
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (slot(i).imei == imei)
            return i;
    return -1;
}

std::vector<int> ModemTable::duplicatesOf(int i) const
{
    std::vector<int> out;
    // An empty IMEI names no modem: it would match every free slot and every connection
    // that has not identified yet, and reset them all.
    if (slot(i).imei.empty())
        return out;
    for (int j = 0; j < kSlots; ++j)
        if (j != i && slot(j).imei == slot(i).imei)
            out.push_back(j);
    return out;
}

int ModemTable::findByTcpPort(std::uint16_t port) const
{
    for (int i = 0; i < kSlots; ++i)
        if (slot(i).tcpPort == port)
            return i;
    return -1;
}

void ModemTable::occupy(int i, std::uint32_t handle, const std::string& remoteAddress)
{
    ModemSlot& s = slot(i);
    s.handle = handle;
    s.remoteAddress = remoteAddress;
    setLogPrefix(s);
    s.countDown = kIdentifyTimeout;
}

void ModemTable::clearSlot(int i)
{
    slot(i) = ModemSlot{};
}

void ModemTable::applyIdentify(int i, const IdentifyRecord& r)
{
    ModemSlot& s = slot(i);
    s.type = r.typeText();
    s.serial = r.serial;
    s.name = r.name;
    s.imei = r.imei;
    setLogPrefix(s);
    s.signalQuality = r.signalQuality;
    s.firmware = r.firmwareText();
    s.number1 = r.number1;
    s.number2 = r.number2;
    s.keepAlivePeriod = static_cast<std::uint16_t>(2 * r.halfPeriod);
    s.countDown = s.keepAlivePeriod;
    s.identified = 1;
}

void ModemTable::setForwardTarget(int i, const std::string& imei)
{
    ModemSlot& s = slot(i);
    s.forwardImei = imei;
    s.forwardSlot = static_cast<std::int16_t>(imei.empty() ? -1 : FindSlotByImei(imei));
}

int ModemTable::forwardSlotFor(int i)
{
    ModemSlot& s = slot(i);
    if (s.forwardSlot >= 0 && slot(s.forwardSlot).imei == s.forwardImei)
        return s.forwardSlot;
    setForwardTarget(i, s.forwardImei);
    return -1;
}

std::vector<ModemTable::Expired> ModemTable::Timer1Tick()
{
    std::vector<Expired> expired;
    for (auto& s : slots_) {
        if (!s.isFree() && s.countDown > 0 && --s.countDown == 0)
            expired.push_back({s.handle, s.identified != 0});
    }
    return expired;
}

} // namespace kmx
