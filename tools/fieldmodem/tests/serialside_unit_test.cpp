// The pure parts of a field modem's serial side: where packets are cut and the line
// settings of the command line.
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

#include "tools/fieldmodem/rtuframecutter.h"
#include "tools/fieldmodem/serialline.h"

using namespace kmx;

TEST(RtuFrameCutter, PauseIsThreeAndAHalfElevenBitCharactersRoundedUp)
{
    const struct {
        int baud;
        long long micros;
    } rows[] = {{9600, 4011}, {19200, 2006}, {115200, 335}, {1200, 32084}, {50, 770000}};
    for (const auto& r : rows)
        EXPECT_EQ(RtuFrameCutter::gapFor(r.baud).count(), r.micros) << r.baud;
}

// Bytes are buffered until 1020 have gathered, and each full 1020 goes out at once. For example,
// 1000 + 100 gives one packet and keeps 80; seven reads of 300 (2100 bytes) give two packets and
// keep 60 for the pause.
TEST(RtuFrameCutter, CutsAt1020BytesAndKeepsTheRestForThePause)
{
    const struct {
        std::vector<std::size_t> writes; // sizes of successive reads
        std::vector<std::size_t> full;   // packets cut at once
        std::size_t pending;
    } rows[] = {
        {{8}, {}, 8},
        {{1020}, {1020}, 0},
        {{1019, 1}, {1020}, 0},
        {{1000, 100}, {1020}, 80},
        {{2500}, {1020, 1020}, 460},
        {{300, 300, 300, 300, 300, 300, 300}, {1020, 1020}, 60},
    };
    for (const auto& r : rows) {
        RtuFrameCutter cutter;
        Bytes all, out;
        std::vector<std::size_t> full;
        // A uint8_t wraps at 256, so values repeat every 256 bytes, but any reordering within a
        // run still shows.
        std::uint8_t next = 0;
        for (std::size_t n : r.writes) {
            Bytes chunk(n);
            for (auto& b : chunk)
                b = next++;
            all.insert(all.end(), chunk.begin(), chunk.end());
            cutter.feed(chunk, [&](ByteView p) {
                full.push_back(p.size());
                out.insert(out.end(), p.begin(), p.end());
            });
        }
        EXPECT_EQ(full, r.full);
        EXPECT_EQ(cutter.hasPending(), r.pending > 0);
        // takePending hands over the rest and leaves the cutter empty, which the next check
        // confirms.
        const Bytes rest = cutter.takePending();
        EXPECT_EQ(rest.size(), r.pending);
        EXPECT_FALSE(cutter.hasPending());
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(out, all) << "every byte once, in order";
    }
}

// Speeds from 50 to 4000000 inclusive are accepted. Parity must be lower-case none, even or odd.
// An error text starts with "bad " and the option it names.
TEST(SerialLine, ParsesSpeedAndParityAndRefusesTheRest)
{
    const struct {
        const char* baud;
        const char* parity;
        const char* text; // what a good line reads as, or the option an error names
    } rows[] = {
        {"9600", "none", "9600 8N1"}, {"115200", "even", "115200 8E1"},
        {"50", "odd", "50 8O1"},      {"4000000", "none", "4000000 8N1"},
        {"49", "none", "--baud"},     {"4000001", "none", "--baud"},
        {"", "none", "--baud"},       {"9600x", "none", "--baud"},
        {"-9600", "none", "--baud"},  {"99999999999999999999", "none", "--baud"},
        {"9600", "mark", "--parity"}, {"9600", "Even", "--parity"},
        {"9600", "", "--parity"},
    };
    for (const auto& r : rows) {
        const auto line = parseSerialLine(r.baud, r.parity);
        // Rows whose text starts with '-' are error rows, naming the option.
        if (r.text[0] != '-') {
            ASSERT_TRUE(line.ok()) << r.baud << " " << r.parity << ": " << line.error();
            EXPECT_EQ(line->text(), r.text);
        } else {
            ASSERT_FALSE(line.ok()) << r.baud << " " << r.parity;
            // rfind at position 0 is a prefix test: zero means the error begins with that text.
            EXPECT_EQ(line.error().rfind(std::string("bad ") + r.text, 0), 0u) << line.error();
        }
    }
}
