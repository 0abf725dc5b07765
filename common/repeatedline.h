#pragma once
// A log line that a peer can make the server write again and again (a refused login, data
// from a connection that never identified itself): the first line of a run of identical
// lines is written, the repeats are only counted, and the count is written once the run
// ends (a different line, or end()). One per connection.
#include <cstdint>
#include <functional>
#include <string>

namespace kmx
{

class RepeatedLine
{
public:
    using Write = std::function<void(const std::string&)>;

    void write(const std::string& line, const Write& out);
    // Writes the count of the run's repeats, if any, and starts afresh.
    void end(const Write& out);

    // The line that closes a run: the repeated line and how many times it came again.
    static std::string countLine(const std::string& line, std::uint64_t repeats);

private:
    std::string last_;
    bool inRun_ = false;
    std::uint64_t repeats_ = 0;
};

} // namespace kmx
