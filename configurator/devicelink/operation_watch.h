#pragma once
// The watch of a device operation, counted in ticks of 200 ms: started with a limit, it
// times out on the tick that takes the counter past the limit unless it was stopped first.
namespace kmx
{

class OperationWatch
{
public:
    // total 0: running mode, the limit is `value` ticks; otherwise a percentage display and
    // the fixed limit of 15 ticks. Every start begins the count anew.
    void start(unsigned value, unsigned total);
    void stop() { tick_ = 0; }
    // One tick: true once, on the tick that passes the limit (the watch is then stopped).
    bool tick();

    bool running() const { return tick_ != 0; }
    bool runningMode() const { return parts_ == 50; }
    int ticks() const { return tick_; }
    int limit() const { return limit_; }
    int parts() const { return parts_; } // segments of the progress bar: 50 or 20

private:
    int tick_ = 0;
    int limit_ = 0;
    int parts_ = 20;
};

} // namespace kmx
