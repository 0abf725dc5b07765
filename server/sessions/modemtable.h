#pragma once
// The table of 256 modem slots with its cursor. Pure bookkeeping: no sockets, no files.
// Slots are found by walking the table (by handle, by IMEI); there is no index.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modemslot.h"
#include "server/packet/identifyrecord.h"

namespace kmx
{

class ModemTable
{
public:
    static constexpr int kSlots = 256;

    ModemSlot& slot(int i) { return slots_[static_cast<std::size_t>(i)]; }
    const ModemSlot& slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }

    int cursor() const { return cursor_; }
    void setCursor(int c) { cursor_ = c & 0xFF; }

    // From the cursor on, the first free slot (255 wraps to 0); the cursor stays on it.
    // -1 when all 256 are occupied.
    int takeFreeSlot();

    int findByHandle(std::uint32_t handle) const;
    // The lowest slot whose IMEI equals the text exactly, or -1 (always for an empty text).
    int FindSlotByImei(const std::string& imei) const;
    // Every other slot holding the same IMEI.
    std::vector<int> duplicatesOf(int slot) const;
    // The lowest slot whose local TCP port is this one, or -1.
    int findByTcpPort(std::uint16_t port) const;

    // Accept: the connection takes the free slot i and has kIdentifyTimeout to identify.
    void occupy(int i, std::uint32_t handle, const std::string& remoteAddress);
    // Fields back to their free values (bridges are the caller's business).
    void clearSlot(int i);

    // Identification: fills the slot and arms the keep-alive.
    void applyIdentify(int i, const IdentifyRecord& r);
    // A data or signal packet restarts the count-down.
    void restartCountDown(int i) { slot(i).countDown = slot(i).keepAlivePeriod; }

    // Sets the "tomodem" target and resolves it: empty text gives -1.
    void setForwardTarget(int i, const std::string& imei);
    // The slot to pass a data packet of slot i on to, or -1. An unresolved target, or one
    // whose slot no longer holds its IMEI, is resolved again and this packet is not passed.
    int forwardSlotFor(int i);

    // A connection that has not identified itself within this many seconds is dropped
    // (the count-down the accept step gives it); otherwise silent connections could hold
    // every slot for ever.
    static constexpr std::int32_t kIdentifyTimeout = 60;

    struct Expired {
        std::uint32_t handle;
        bool identified; // false: it never identified itself
        bool operator==(const Expired&) const = default;
    };
    // One second: the connections whose count-down ran out, identified ones (keep-alive,
    // never with K = 0) and ones that never identified themselves.
    std::vector<Expired> Timer1Tick();

private:
    std::array<ModemSlot, kSlots> slots_{};
    int cursor_ = 0;
};

} // namespace kmx
