/*
 * Tests DailyLog, which turns messages into timestamped lines in one file per day inside a folder,
 * and RepeatedLine, which folds runs of equal lines into one line and a count. The log reads the
 * time through the clock function given at construction, so each test supplies a fixed or captured
 * LocalTime and can step across seconds or midnight at will. The cases cover the line format and
 * code page, replacement of control characters, permissions of new files, removal of old day
 * files, re-creation after deletion, writes from several threads, deferred batches with their
 * flush and size bound, and messages built from parts.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "common/dailylog.h"
#include "common/repeatedline.h"
#include "tempdir.h"

using namespace kmx;
using kmx::test::readFile;
using kmx::test::TempDir;

TEST(DailyLog, LineFormatIsFixedAnd1251)
{
    // LocalTime fields run year, month, day, hour, minute, second, millisecond, as the expected
    // "07:05:09.042" shows.
    LocalTime t{2018, 10, 31, 7, 5, 9, 42};
    EXPECT_EQ(DailyLog::fileName(t), "2018-10-31.log");
    // The expected line is a bracketed time, a " - " separator, the message converted to a
    // single-byte code page, and a CR LF ending.
    EXPECT_EQ(DailyLog::formatLine(t, "Запуск службы"),
              "[07:05:09.042] - \xC7\xE0\xEF\xF3\xF1\xEA \xF1\xEB\xF3\xE6\xE1\xFB\r\n");
    // Fields too wide for the fixed digits (an odd clock) are written whole, never cut.
    LocalTime odd{10000, 1, 2, 100, 0, 0, 1000};
    // Year 10000 needs five digits, and hour 100 and millisecond 1000 overflow their two- and
    // three-digit fields, so all three must come out in full.
    EXPECT_EQ(DailyLog::fileName(odd), "10000-01-02.log");
    EXPECT_EQ(DailyLog::formatLine(odd, "x"), "[100:00:00.1000] - x\r\n");
}

TEST(DailyLog, ControlCharactersCannotForgeLinesOrReachATerminal)
{
    LocalTime t{2018, 10, 31, 7, 5, 9, 42};
    // Each CR, LF, ESC, BEL, tab and DEL becomes one '?', so the injected CR LF cannot start a
    // forged line and the escape sequence loses its ESC byte, while printable text such as "[2J"
    // stays.
    EXPECT_EQ(
        DailyLog::formatLine(t, "1.2.3.4 : 86\r\n[07:05:10.000] - Диспетчер\x1b[2J\x07\t\x7f"),
        "[07:05:09.042] - 1.2.3.4 : 86??[07:05:10.000] - \xC4\xE8\xF1\xEF\xE5\xF2\xF7\xE5"
        "\xF0?[2J???\r\n");
}

TEST(DailyLog, NewFilesAreForTheServiceAndItsGroupOnly)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    DailyLog log(folder, [] { return LocalTime{2020, 1, 2, 3, 4, 5, 6}; });
    // The first write creates both the folder and the day file; the two stat calls check the
    // permission bits they were given.
    log.WriteLog("a");
    struct stat st {
    };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/2020-01-02.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DailyLog, DayFilesOlderThanTheKeptDaysAreRemoved)
{
    TempDir dir;
    LocalTime now{2026, 3, 1, 12, 0, 0, 0};
    // The clock captures now by reference, so assigning now later moves the log's time.
    DailyLog log(dir.path(), [&] { return now; });
    // With now at 2026-03-01, 2025-12-01 lies exactly 90 days back and goes, while 2025-12-02 at
    // 89 days stays, so 90 kept days means today plus the 89 days before it. A future date, an
    // impossible month, a one-digit month, a non-digit year and an extra suffix are all left
    // alone.
    const struct {
        const char* name;
        bool keptFor90;
    } files[] = {
        {"2026-03-01.log", true},  {"2026-02-28.log", true},   {"2025-12-02.log", true},
        {"2025-12-01.log", false}, {"2024-02-29.log", false},  {"2099-01-01.log", true},
        {"notes.txt", true},       {"2020-13-01.log", true},   {"2020-1-01.log", true},
        {"x020-01-01.log", true},  {"2020-01-01.log.1", true},
    };
    for (const auto& f : files)
        test::writeFile(dir.file(f.name), "x");
    // Zero turns pruning off: every file survives.
    log.setKeepDays(0);
    for (const auto& f : files)
        EXPECT_TRUE(std::filesystem::exists(dir.file(f.name))) << "0 keeps all: " << f.name;
    // Setting a count prunes at once, without waiting for a write.
    log.setKeepDays(90);
    for (const auto& f : files)
        EXPECT_EQ(std::filesystem::exists(dir.file(f.name)), f.keptFor90) << f.name;

    // The next day's first line removes the day that has become too old.
    now = {2026, 3, 2, 0, 0, 0, 1};
    // On 2026-03-02 the file 2025-12-02 has become 90 days old, and the first line of the new day
    // removes it.
    log.WriteLog("next day");
    EXPECT_FALSE(std::filesystem::exists(dir.file("2025-12-02.log")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("2026-03-02.log")));
}

TEST(RepeatedLine, ARunIsItsFirstLineAndACountWhenItEnds)
{
    std::vector<std::string> out;
    auto write = [&](const std::string& l) { out.push_back(l); };
    // RepeatedLine passes a new line on at once and swallows its repeats; when a different line or
    // end() arrives it emits the run's first line with the number of repeats, so three "a" give
    // "a" and then, on "b", "a" with a count of 2.
    RepeatedLine r;
    for (const char* line : {"a", "a", "a", "b", "c", "c"})
        r.write(line, write);
    // The first end() closes the run of "c"; the second finds no open run and emits nothing, and
    // the "c" after it counts as a fresh line rather than a repeat.
    r.end(write);
    r.end(write);
    r.write("c", write);
    EXPECT_EQ(out,
              (std::vector<std::string>{"a", "a (повторов: 2)", "b", "c", "c (повторов: 1)", "c"}));
}

TEST(DailyLog, CreatesTheFolderAndSplitsAtMidnight)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    std::vector<LocalTime> times{{2018, 10, 31, 23, 59, 59, 999}, {2018, 11, 1, 0, 0, 0, 0}};
    std::size_t next = 0;
    // With only two entries in times, the test expects one clock read per written line; the two
    // times straddle midnight by one millisecond.
    DailyLog log(folder, [&] { return times[next++]; });
    log.WriteLog("first");
    log.WriteLog("second");
    EXPECT_EQ(readFile(folder + "/2018-10-31.log"), "[23:59:59.999] - first\r\n");
    EXPECT_EQ(readFile(folder + "/2018-11-01.log"), "[00:00:00.000] - second\r\n");
}

TEST(DailyLog, AppendsToTheDaysFile)
{
    TempDir dir;
    DailyLog log(dir.path(), [] { return LocalTime{2020, 1, 2, 3, 4, 5, 6}; });
    log.WriteLog("a");
    log.WriteLog("b");
    // Lines are appended back to back, each ending in its own CR LF.
    EXPECT_EQ(readFile(dir.file("2020-01-02.log")), "[03:04:05.006] - a\r\n[03:04:05.006] - b\r\n");
}

TEST(DailyLog, AFileOrFolderDeletedBetweenLinesIsMadeAgain)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    int second = 5;
    // The captured second changes between writes so each line can be told apart.
    DailyLog log(folder, [&] { return LocalTime{2020, 1, 2, 3, 4, second, 6}; });
    log.WriteLog("a");
    // The file is removed while the log is in use; the next write opens a new file, which then
    // holds only "b".
    std::filesystem::remove(folder + "/2020-01-02.log");
    ++second;
    log.WriteLog("b");
    EXPECT_EQ(readFile(folder + "/2020-01-02.log"), "[03:04:06.006] - b\r\n");
    // With the whole folder gone, the next line creates both the folder and the file again.
    std::filesystem::remove_all(folder);
    ++second;
    log.WriteLog("c");
    EXPECT_EQ(readFile(folder + "/2020-01-02.log"), "[03:04:07.006] - c\r\n");
}

TEST(DailyLog, FailuresAreSwallowed)
{
    TempDir dir;
    // Two levels missing: only one is created, so the line is lost quietly.
    DailyLog deep(dir.file("a/b"), [] { return LocalTime{2020, 1, 1, 0, 0, 0, 0}; });
    // The parent "a" is missing, so the folder cannot be made; WriteLog returns normally and
    // nothing appears.
    deep.WriteLog("lost");
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/b")));
    // A default-constructed log has no folder; writing to it must neither throw nor create
    // anything.
    DailyLog none;
    none.WriteLog("no folder set");
}

TEST(DailyLog, LinesFromSeveralThreadsStayWhole)
{
    TempDir dir;
    DailyLog log(dir.path(), [] { return LocalTime{2021, 6, 1, 12, 0, 0, 0}; });
    const std::string payload(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                log.WriteLog(payload);
        });
    for (auto& th : threads)
        th.join();
    const std::string expectedLine = "[12:00:00.000] - " + payload + "\r\n";
    const std::string all = readFile(dir.file("2021-06-01.log"));
    // Four threads of 200 lines give 800 lines of one length; checking every slot proves no line
    // was split or interleaved with another.
    ASSERT_EQ(all.size(), expectedLine.size() * 800);
    for (std::size_t pos = 0; pos < all.size(); pos += expectedLine.size())
        ASSERT_EQ(all.compare(pos, expectedLine.size(), expectedLine), 0) << "at " << pos;
}

TEST(DailyLog, DeferredLinesWaitForTheFlushAndKeepTheirOrderAndDay)
{
    TempDir dir;
    LocalTime now{2018, 10, 31, 23, 59, 59, 998};
    // Held by unique_ptr so that reset() can destroy the log mid-test, which writes whatever is
    // still deferred.
    auto log = std::make_unique<DailyLog>(dir.path(), [&] { return now; });
    log->setDeferred(true);
    log->WriteLog("a");
    log->WriteLog("b");
    // Before the flush not even the day file exists.
    EXPECT_FALSE(std::filesystem::exists(dir.file("2018-10-31.log")));
    log->flush();
    EXPECT_EQ(readFile(dir.file("2018-10-31.log")), "[23:59:59.998] - a\r\n[23:59:59.998] - b\r\n");

    // A line of the next day sends the day before's lines to their own file first.
    log->WriteLog("c");
    now = {2018, 11, 1, 0, 0, 0, 0};
    // "c" waits dated 31 October; when "d" arrives dated 1 November, the waiting lines go to their
    // own day's file first and "d" stays queued, so the new file does not exist yet.
    log->WriteLog("d");
    EXPECT_EQ(readFile(dir.file("2018-10-31.log")),
              "[23:59:59.998] - a\r\n[23:59:59.998] - b\r\n[23:59:59.998] - c\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("2018-11-01.log")));

    // Past the bound the lines go out at once, whole; the log's end writes the rest.
    const std::string payload(1000, 'x');
    const std::string line = "[00:00:00.000] - " + payload + "\r\n";
    // Enough lines to pass kMaxDeferred by ten, forcing at least one early write while deferral is
    // still on.
    const std::size_t lines = DailyLog::kMaxDeferred / line.size() + 10;
    for (std::size_t i = 0; i < lines; ++i)
        log->WriteLog(payload);
    const std::string early = readFile(dir.file("2018-11-01.log"));
    ASSERT_GE(early.size(), DailyLog::kMaxDeferred);
    // The "d" line is 20 bytes with its time and CR LF; it leads the new file, and what follows it
    // must be a whole number of payload lines.
    EXPECT_EQ(early.compare(0, 20, "[00:00:00.000] - d\r\n"), 0);
    EXPECT_EQ((early.size() - 20) % line.size(), 0u) << "only whole lines";
    log.reset();
    const std::string all = readFile(dir.file("2018-11-01.log"));
    // After destruction the file holds exactly the "d" line and every payload line, in order.
    ASSERT_EQ(all.size(), 20 + lines * line.size());
    for (std::size_t pos = 20; pos < all.size(); pos += line.size())
        ASSERT_EQ(all.compare(pos, line.size(), line), 0) << "at " << pos;
}

TEST(DailyLog, TurningDeferralOffWritesWhatWaitsAndEveryLineAtOnceAgain)
{
    TempDir dir;
    DailyLog log(dir.path(), [] { return LocalTime{2020, 1, 2, 3, 4, 5, 6}; });
    log.setDeferred(true);
    log.WriteLog("a");
    // Turning deferral off writes the waiting "a" at once.
    log.setDeferred(false);
    EXPECT_EQ(readFile(dir.file("2020-01-02.log")), "[03:04:05.006] - a\r\n");
    log.WriteLog("b");
    EXPECT_EQ(readFile(dir.file("2020-01-02.log")), "[03:04:05.006] - a\r\n[03:04:05.006] - b\r\n");
}

TEST(DailyLog, ADeferredBatchFindsAFileDeletedMeanwhile)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    int second = 5;
    DailyLog log(folder, [&] { return LocalTime{2020, 1, 2, 3, 4, second, 6}; });
    log.setDeferred(true);
    log.WriteLog("a");
    log.flush();
    // The folder is deleted between two batches; the next flush creates it again and writes both
    // lines.
    std::filesystem::remove_all(folder);
    ++second;
    log.WriteLog("b");
    log.WriteLog("c");
    log.flush();
    EXPECT_EQ(readFile(folder + "/2020-01-02.log"), "[03:04:06.006] - b\r\n[03:04:06.006] - c\r\n");
}

TEST(DailyLog, ALineOfPartsIsTheLineOfTheirConcatenation)
{
    TempDir dir;
    DailyLog log(dir.path(), [] { return LocalTime{2020, 1, 2, 3, 4, 5, 6}; });
    std::vector<std::string> mirrored;
    // The mirror receives each message as text without the timestamp, still in UTF-8 and with
    // control characters already replaced.
    log.setMirror([&](const std::string& m) { mirrored.push_back(m); });
    // Parts, including an empty one, make the same line as their joined text.
    log.WriteLog({"10.0.0.1 : 86", "", " : Данные", " € \r\n"});
    log.WriteLog("10.0.0.1 : 86 : Данные € \r\n");
    // Parts converted beforehand, once, and written twice: the same line each time.
    const LogMessage prefix({"10.0.0.1 : ", ""}), text({" : Данные", " € \r\n"});
    // prefix and text are LogMessages converted once; LogPart::ascii adds a part between them, and
    // the result matches the plain text.
    log.WriteLog({prefix, LogPart::ascii("86"), text});
    log.WriteLog({LogMessage({"10.0.0.1 : 86 : Данные € \r\n"})});
    const std::string line =
        DailyLog::formatLine({2020, 1, 2, 3, 4, 5, 6}, "10.0.0.1 : 86 : Данные € \r\n");
    EXPECT_EQ(line, "[03:04:05.006] - 10.0.0.1 : 86 : \xC4\xE0\xED\xED\xFB\xE5 \x88 ??\r\n");
    EXPECT_EQ(readFile(dir.file("2020-01-02.log")), line + line + line + line);
    EXPECT_EQ(mirrored, std::vector<std::string>(4, "10.0.0.1 : 86 : Данные € ??"));
}
