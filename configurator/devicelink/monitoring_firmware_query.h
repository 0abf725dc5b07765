#pragma once
// The question to the update server for the newest firmware of the connected modem. It is
// asked once per connection, on the connection's first monitoring record. The update
// client answers it; until it is there, NoFirmwareVersionQuery asks nothing.
#include "configurator/devicelink/link_state.h"

namespace kmx::monitoring
{

class FirmwareVersionQuery
{
public:
    virtual ~FirmwareVersionQuery() = default;
    virtual void GetFirmwareVersionFromServer() = 0;
};

class NoFirmwareVersionQuery final : public FirmwareVersionQuery
{
public:
    void GetFirmwareVersionFromServer() override {}
};

// Asks unless this connection has asked already; the link clears the flag when a
// connection ends.
inline void askFirmwareVersionOnce(LinkState& state, FirmwareVersionQuery& query)
{
    if (state.serverQueryDone)
        return;
    state.serverQueryDone = true;
    query.GetFirmwareVersionFromServer();
}

} // namespace kmx::monitoring
