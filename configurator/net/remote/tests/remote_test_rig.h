#pragma once
// A remote session over a given listener, with the device link's fakes, a recording page and
// a daily log in a temporary folder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dailylog.h"
#include "common/tests/eventloopkit.h"
#include "common/tests/tempdir.h"
#include "configurator/devicelink/tests/fakes.h"
#include "configurator/net/remote/remote_config.h"
#include "configurator/net/remote/remote_view.h"

namespace kmx::test
{

class RecordingPage : public RemoteView
{
public:
    void showServerState(const std::string& text) override { states.push_back(text); }
    void serverOpened(bool open) override { tag = open ? 1 : 0; }
    bool confirmSend(const RemoteCaller& caller, const std::string& question) override
    {
        callers.push_back(caller);
        questions.push_back(question);
        if (meanwhile)
            meanwhile();
        return answer;
    }
    std::string state() const { return states.empty() ? "" : states.back(); }
    std::vector<std::string> states;
    int tag = 0;
    // The consent questions asked, whom they named, and the answer to give.
    std::vector<std::string> questions;
    std::vector<RemoteCaller> callers;
    bool answer = true;
    std::function<void()> meanwhile; // what happens while the question waits
};

template <typename Listener> struct RemoteRig {
    explicit RemoteRig(const char* language = "russian") : lang(productLanguageFile(), language)
    {
        session.link().SetSearching(true); // as the session starts it (its timers stay off)
    }
    // One tick of the one-second timer, as the window runs it.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            session.onSearchTick();
            remote.onSearchTick();
        }
    }
    std::string M(int n) const { return lang.GetMessageA(n); }
    std::string logFolder() const { return dir.path() + "/Log"; }

    struct App {
        App() { ensureApp(); }
    } app;
    TempDir dir;
    FakeTransport transport;
    FakePorts ports;
    RecordingView view;
    LanguageFile lang;
    FakeEditor editor;
    LinkSession session{transport, ports, view, lang, editor};
    Listener listener;
    RecordingPage page;
    DailyLog log{logFolder()};
    RemoteConfig remote{listener, session, view, page, lang, log};
};

// The commands of the request frames among `writes`, in order.
inline std::vector<int> commandsOf(const std::vector<Bytes>& writes)
{
    Bytes all;
    for (const Bytes& w : writes)
        all.insert(all.end(), w.begin(), w.end());
    std::vector<int> out;
    frame::scanMarkers(all, [&](std::size_t at) {
        if (const auto f = frame::parseAt(all, at))
            out.push_back(f->command);
    });
    return out;
}

} // namespace kmx::test
