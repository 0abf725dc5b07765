#pragma once
// The download state the configuration download and the file download share: waiting for
// the "file#" header, then receiving exactly the announced number of bytes. Pure: each read
// goes in, what happened comes out. A header cut over two reads is completed from the
// next; the announced size is checked against the bound before anything is received.
// Once a download is complete the receiver keeps its file and takes nothing more (a later
// read, even one holding a new header, is ignored) until reset().
#include <cstdint>
#include <string>
#include <string_view>

namespace kmx::net
{

class DownloadReceiver
{
public:
    enum class Kind {
        Configuration, // "notexists#" when none is stored; at most 66048 bytes
        File           // "file not exists"; a plain file name; at most 16 MiB
    };
    enum class Event { Nothing, Started, Progress, Complete, NotExists, Refused };

    explicit DownloadReceiver(Kind kind) : kind_(kind) {}

    void reset();
    Event feed(std::string_view read);

    bool receiving() const { return receiving_; }
    bool complete() const { return complete_; }
    const std::string& name() const { return name_; } // File: the name to save under
    std::uint64_t expected() const { return expected_; }
    std::uint64_t received() const { return data_.size(); }
    int percent() const; // received × 100 / expected, rounded down
    const std::string& data() const { return data_; }
    const std::string& problem() const { return problem_; }

private:
    Event refuse(std::string problem);
    Event header();
    Event append(std::string_view bytes);

    Kind kind_;
    bool receiving_ = false;
    bool complete_ = false;
    std::string pending_; // a header not yet whole
    std::string name_;
    std::uint64_t expected_ = 0;
    std::string data_;
    std::string problem_;
};

} // namespace kmx::net
