#pragma once
// A modem of the test's own making on a pseudo-terminal, for what the simulated modem cannot
// show: every request frame goes to a script that gives the answers, each after a delay of
// its own if it likes. The modem runs on a thread of its own, so that a child process
// (kmxcfg) can talk to it while the test waits for that process.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "configurator/devicelink/frame_codec.h"
#include "configurator/devicelink/frame_reassembler.h"

namespace kmx::test
{

class ScriptedModem
{
public:
    struct Reply {
        std::uint8_t command = 0;
        Bytes payload;
        int delayMs = 0; // before this answer is written
    };
    // The answers to one request (command, payload); none for silence.
    using Script = std::function<std::vector<Reply>(std::uint8_t, const Bytes&)>;

    ScriptedModem(const std::string& linkPath, Script script)
        : link_(linkPath), script_(std::move(script))
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        const char* name = ::ptsname(master_);
        if (!name)
            return;
        // Held open, raw, so that the master never sees a hang-up between two openings.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0)
            return;
        ::cfmakeraw(&t);
        if (::tcsetattr(slave_, TCSANOW, &t) != 0 || ::symlink(name, link_.c_str()) != 0)
            return;
        ready_ = true;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedModem()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (ready_)
            ::unlink(link_.c_str());
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    bool ready() const { return ready_; }
    // Every request taken so far: its command, then its payload.
    std::vector<Bytes> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The commands of requests(), in order, without the poll (0x22, 0x29).
    std::vector<int> commands() const
    {
        std::vector<int> out;
        for (const Bytes& r : requests())
            if (r[0] != 0x22 && r[0] != 0x29)
                out.push_back(r[0]);
        return out;
    }

private:
    void serve()
    {
        frame::FrameReassembler frames;
        std::uint8_t buffer[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            frames.feed(ByteView(buffer, static_cast<std::size_t>(n)), [&](ByteView f) {
                const auto parsed = frame::parseAt(f, frame::kMarker.size());
                if (!parsed || parsed->direction != frame::kRequest)
                    return;
                Bytes request{parsed->command};
                request.insert(request.end(), parsed->payload.begin(), parsed->payload.end());
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                const Bytes payload(parsed->payload.begin(), parsed->payload.end());
                for (const Reply& r : script_(parsed->command, payload)) {
                    if (r.delayMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
                    const Bytes answer = frame::buildAnswer(r.command, r.payload);
                    if (::write(master_, answer.data(), answer.size()) < 0)
                        return;
                }
            });
        }
    }

    std::string link_;
    Script script_;
    int master_ = -1;
    int slave_ = -1;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
};

} // namespace kmx::test
