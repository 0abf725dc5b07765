/*
 * A DispatcherBackend kept in memory for tests. It serves modem sections, per-IMEI states, running
 * settings and stored credentials from public fields that a test fills in, and records every
 * bridge-key write, dropped modem, settings write, restart and log message in call order. Section
 * reads are recorded by index, so a test can check which sections a command actually read. Only
 * the server-settings write can be made to fail, through settingsWriteError; the bridge-key write
 * always succeeds.
 */
#pragma once
// A backend held in memory: what the handler asked for and wrote, in order.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/dispatcher/dispatcher_backend.h"

namespace kmx::test
{

class FakeDispatcherBackend : public DispatcherBackend
{
public:
    struct BridgeWrite {
        std::string imei;
        int comPort = 0, tcpPort = 0;
        std::string toModem;
    };

    std::vector<DispatcherModemSection> sections;
    std::map<std::string, DispatcherModemState> slotStates; // by IMEI
    // What serverSettings() reports as running; writeServerSettings records into settingsWrites
    // and never changes this value.
    DispatcherServerSettings started{10300, 10301, 30000, 30100, 100, {"admin", "pelun"}};
    DispatcherCredentials stored{"admin", "pelun"};

    std::vector<std::string> log;
    std::vector<BridgeWrite> bridgeWrites;
    std::vector<std::string> dropped;
    std::vector<DispatcherServerSettings> settingsWrites;
    std::string settingsWriteError; // when set, writeServerSettings fails with it
    int restarts = 0;
    // Runs after restarts has been raised, so a test can act in the middle of a restart.
    std::function<void()> onRestart;

    std::vector<std::size_t> sectionReads; // indexes of the sections read, in order

    std::size_t modemCount() override { return sections.size(); }
    std::optional<DispatcherModemSection> modemSectionAt(std::size_t index) override
    {
        // An index out of range returns nothing and is not recorded in sectionReads.
        if (index >= sections.size())
            return std::nullopt;
        sectionReads.push_back(index);
        return sections[index];
    }
    std::optional<DispatcherModemState> modemState(const std::string& imei) override
    {
        auto it = slotStates.find(imei);
        if (it == slotStates.end())
            return std::nullopt;
        return it->second;
    }
    Expected<void> writeModemBridgeKeys(const std::string& imei, int comPort, int tcpPort,
                                        const std::string& toModem) override
    {
        bridgeWrites.push_back({imei, comPort, tcpPort, toModem});
        return {};
    }
    void dropModem(const std::string& imei) override { dropped.push_back(imei); }
    DispatcherServerSettings serverSettings() override { return started; }
    DispatcherCredentials storedCredentials() override { return stored; }
    Expected<void> writeServerSettings(const DispatcherServerSettings& s) override
    {
        // A failed write is not recorded in settingsWrites.
        if (!settingsWriteError.empty())
            return Failure{settingsWriteError};
        settingsWrites.push_back(s);
        return {};
    }
    void restartService() override
    {
        ++restarts;
        if (onRestart)
            onRestart();
    }
    void WriteLog(const std::string& message) override { log.push_back(message); }
};

} // namespace kmx::test
