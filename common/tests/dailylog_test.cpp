#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "common/dailylog.h"
#include "tempdir.h"

using namespace kmx;
using kmx::test::readFile;
using kmx::test::TempDir;

TEST(DailyLog, LineFormatIsFixedAnd1251)
{
    LocalTime t{2018, 10, 31, 7, 5, 9, 42};
    EXPECT_EQ(DailyLog::fileName(t), "2018-10-31.log");
    EXPECT_EQ(DailyLog::formatLine(t, "Запуск службы"),
              "[07:05:09.042] - \xC7\xE0\xEF\xF3\xF1\xEA \xF1\xEB\xF3\xE6\xE1\xFB\r\n");
    // Fields too wide for the fixed digits (an odd clock) are written whole, never cut.
    LocalTime odd{10000, 1, 2, 100, 0, 0, 1000};
    EXPECT_EQ(DailyLog::fileName(odd), "10000-01-02.log");
    EXPECT_EQ(DailyLog::formatLine(odd, "x"), "[100:00:00.1000] - x\r\n");
}

TEST(DailyLog, CreatesTheFolderAndSplitsAtMidnight)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    std::vector<LocalTime> times{{2018, 10, 31, 23, 59, 59, 999}, {2018, 11, 1, 0, 0, 0, 0}};
    std::size_t next = 0;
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
    EXPECT_EQ(readFile(dir.file("2020-01-02.log")), "[03:04:05.006] - a\r\n[03:04:05.006] - b\r\n");
}

TEST(DailyLog, AFileOrFolderDeletedBetweenLinesIsMadeAgain)
{
    TempDir dir;
    const std::string folder = dir.file("Log");
    int second = 5;
    DailyLog log(folder, [&] { return LocalTime{2020, 1, 2, 3, 4, second, 6}; });
    log.WriteLog("a");
    std::filesystem::remove(folder + "/2020-01-02.log");
    ++second;
    log.WriteLog("b");
    EXPECT_EQ(readFile(folder + "/2020-01-02.log"), "[03:04:06.006] - b\r\n");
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
    deep.WriteLog("lost");
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/b")));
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
    ASSERT_EQ(all.size(), expectedLine.size() * 800);
    for (std::size_t pos = 0; pos < all.size(); pos += expectedLine.size())
        ASSERT_EQ(all.compare(pos, expectedLine.size(), expectedLine), 0) << "at " << pos;
}
