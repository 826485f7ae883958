/*
 * Checks the CSV log a target writes: line format and file names through plain function calls,
 * then real files in a temporary folder. A test builds a target whose configuration turns logging
 * on, makes a log from it, feeds in bytes or latency samples and asks for a periodic or a
 * state-change row. Rows reach the disk through a queue off the main thread, so the tests wait for
 * that queue before they read a file back. A row that cannot be written stays pending in the log,
 * and the last two tests follow such rows until the path becomes usable.
 */
#include "UsageFixture.h"

#include "GraphDataArray.h"
#include "KTDataLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QVariantMap choiceValue(qint64 value) { return QVariantMap{{Keys::ChoiceValue, value}}; }

// The rows written so far, once the data logs' file queue has written them.
QByteArray readAll(const QString &path)
{
    KTDataLog::waitForFileWrites();
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing log shows up in the tests as a row
    // count of 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Dropping empty parts removes the one after the final newline, so the size of the list is the
// number of rows with the header included.
QStringList lines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

class DataLog : public UsageFixture
{
protected:
    void SetUp() override
    {
        UsageFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before going on.
        if (IsSkipped())
            return;
        folder = TestSupport::tempPath(QStringLiteral("datalog"));
        QDir().mkpath(folder);
    }

    // The caller's values win for the path, the rotation and the state messages, while the enabled
    // flag and the write frequency are overwritten.
    std::shared_ptr<FakeCounterTarget> loggingTarget(QVariantMap values = {})
    {
        values.insert(Keys::LoggingEnabled, true);
        if (!values.contains(Keys::LoggingPath))
            values.insert(Keys::LoggingPath, folder);
        // Rotation 0 adds no date to the file name, so the path does not depend on the clock.
        if (!values.contains(Keys::LoggingRotateFrequency))
            values.insert(Keys::LoggingRotateFrequency, choiceValue(0));
        values.insert(Keys::LoggingWriteFrequency, choiceValue(1));
        if (!values.contains(Keys::LoggingWriteStateChangeEvents))
            values.insert(Keys::LoggingWriteStateChangeEvents, true);
        auto target = make(values);
        // The name tests two rules at once: its parentheses become spaces in the file name, while
        // the Target column keeps them and is quoted because of the spaces.
        target->name = QStringLiteral("Home Router (main)");
        return target;
    }

    QString folder;
};

TEST(DataLogFormat, CsvFieldsAreQuotedTheStandardWay)
{
    struct Case {
        QStringList fields;
        QByteArray line;
    };
    // A space is enough to cause quoting, but ü and the slash in Date/Time are not. A quote inside
    // a field is doubled, an empty field stays bare after its comma, and an empty list gives no
    // bytes, not even a newline.
    const Case cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b")}, "a,b\n"},
        {{QStringLiteral("Home Router"), QStringLiteral("1,5")}, "\"Home Router\",\"1,5\"\n"},
        {{QStringLiteral("say \"hi\"")}, "\"say \"\"hi\"\"\"\n"},
        {{QStringLiteral("two\nlines"), QString()}, "\"two\nlines\",\n"},
        {{QStringLiteral("Büro")}, "B\xc3\xbcro\n"},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KTDataLog::csvLine(c.fields), c.line) << c.line.toStdString();
    EXPECT_EQ(KTDataLog::csvLine(KTDataLog::bandwidthCsvHeader()),
              QByteArray("Date/Time,Target,\"Total In Bytes\",\"Total Out Bytes\",\"Total In Bytes (formatted)\","
                         "\"Total Out Bytes (formatted)\",\"In Bytes/Sec\",\"Out Bytes/Sec\",Message\n"));
    EXPECT_EQ(KTDataLog::csvLine(KTDataLog::connectionQualityCsvHeader()),
              QByteArray("Date/Time,Target,\"Average Response Time (ms)\",\"Average Packet Loss (%)\",Message\n"));
}

TEST(DataLogFormat, FileNamesAndRotation)
{
    // A replaced character becomes one space and neighbours are not merged, so the length stays
    // the same: " (" turns into two spaces and ".." into two as well.
    EXPECT_EQ(KTDataLog::normaliseString(QStringLiteral("Home Router (main)")), QStringLiteral("Home Router  main "));
    EXPECT_EQ(KTDataLog::normaliseString(QStringLiteral("a/b..c")), QStringLiteral("a b  c"));
    const QDateTime dec18(QDate(2023, 12, 18), QTime(14, 35));
    // This Monday belongs to ISO week 1 of 2025, so weekly rotation must name 2025 although the
    // date is still in 2024.
    const QDateTime dec30(QDate(2024, 12, 30), QTime(9, 0));
    struct Case {
        qint64 rotation;
        QDateTime when;
        QString suffix;
    };
    // Rotations 1 to 5 stand for hour, day, week, month and year. The hour form drops the minutes,
    // so 14:35 gives 14-00, and 0 or an unknown number such as 9 gives no suffix.
    const Case cases[] = {
        {0, dec18, QString()},
        {1, dec18, QStringLiteral(" 2023-12-18 14-00")},
        {2, dec18, QStringLiteral(" 2023-12-18")},
        {3, dec18, QStringLiteral(" 2023 51")},
        {3, dec30, QStringLiteral(" 2025 1")}, // the week-based year
        {4, dec18, QStringLiteral(" 2023-12")},
        {5, dec18, QStringLiteral(" 2023")},
        {9, dec18, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KTDataLog::rotationSuffix(c.rotation, c.when), c.suffix) << c.rotation;
}

TEST_F(DataLog, BandwidthRowsStateLinesAndTheHeader)
{
    const auto target = loggingTarget({{Keys::LoggingRotateFrequency, choiceValue(2)}});
    setNow(at(2023, 12, 18, 12, 0));
    const auto log = KTDataLog::make(*target);
    // Of the two spaces before the date, one replaces the closing parenthesis and the other begins
    // the suffix.
    const QString path = QDir(folder).filePath(QStringLiteral("Home Router  main  2023-12-18.csv"));
    EXPECT_EQ(log->logFilePath(), path);

    // Written before anything is counted, so this row carries zeros and the bytes added next
    // belong to the periodic row.
    log->writeBandwidthStateChange(1);
    log->addBytes(300000, 60000);
    setNow(at(2023, 12, 18, 12, 5));
    log->writeLog();
    log->writeBandwidthStateChange(5);
    log->writeBandwidthStateChange(5); // nothing counted in between: not written

    const QStringList rows = lines(path);
    // The header, state 1, the periodic row and a single row for state 5.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).toUtf8() + '\n', KTDataLog::csvLine(KTDataLog::bandwidthCsvHeader()));
    // The short date format depends on the system locale and may hold a space or comma, so the
    // expected text goes through the same quoting; trimmed() removes the newline csvLine adds.
    const auto dateField = [](const QDateTime &when) {
        return QString::fromUtf8(KTDataLog::csvLine({QLocale::system().toString(when, QLocale::ShortFormat)})).trimmed();
    };
    EXPECT_TRUE(rows.at(1).startsWith(dateField(at(2023, 12, 18, 12, 0)) + QStringLiteral(",\"Home Router (main)\",0,0,")));
    EXPECT_TRUE(rows.at(1).endsWith(QStringLiteral(",\"Corvane started\"")));
    // 300000 bytes over the 300 s since the log began counting (no periodic row yet).
    EXPECT_TRUE(rows.at(2).contains(QStringLiteral(",300000,60000,\"293.0 KB\",\"58.6 KB\",")));
    // 300000 / 300 = 1000 bytes per second, formatted with the target's own number format.
    const QString firstRate = GraphDataArray::numberAsFormattedString(1000, quint64(target->numberFormat()));
    EXPECT_TRUE(rows.at(2).contains(QString::fromUtf8(KTDataLog::csvLine({firstRate})).trimmed()))
        << rows.at(2).toStdString();
    EXPECT_TRUE(rows.at(2).endsWith(QLatin1Char(',')));
    EXPECT_TRUE(rows.at(3).endsWith(QStringLiteral(",\"Target is down\"")));
    EXPECT_DOUBLE_EQ(target->configuration()->doubleValue(Keys::LoggingLastWriteTimestamp),
                     UsageClock::unixSeconds(now));

    // The rates of a row divide by the seconds since the last periodic row.
    log->addBytes(600000, 0);
    setNow(now.addSecs(300));
    log->writeLog();
    // 600000 bytes over the 300 s since the last periodic row make 2000 per second; dividing by
    // the 600 s since the log began would give 1000. Sizes use 1024: 600000 / 1024 = 585.9 KB.
    const QString rate = GraphDataArray::numberAsFormattedString(2000, quint64(target->numberFormat()));
    const QString last = lines(path).last();
    EXPECT_TRUE(last.contains(QStringLiteral(",600000,0,\"585.9 KB\",\"0.0 KB\",") + QString::fromUtf8(
                                  KTDataLog::csvLine({rate})).trimmed()))
        << last.toStdString();

    // A second repeated state with a periodic row in between is written again.
    log->writeBandwidthStateChange(5);
    // No bytes have come in since the last row, yet a periodic row is still written, and that is
    // what allows state 5 to be repeated.
    log->writeLog();
    log->writeBandwidthStateChange(5);
    EXPECT_TRUE(lines(path).last().endsWith(QStringLiteral(",\"Target is down\"")));
    // The 4 rows from before, one periodic row, state 5, another periodic row and state 5 again
    // make 8. Appending must not add a second header.
    EXPECT_EQ(lines(path).size(), 8);
    EXPECT_EQ(readAll(path).count("Date/Time"), 1);
}

TEST_F(DataLog, StateMessagesOffLeaveTheColumnEmpty)
{
    const auto target = loggingTarget({{Keys::LoggingWriteStateChangeEvents, false}});
    const auto log = KTDataLog::make(*target);
    // The two states differ because a repeat with nothing counted in between would be dropped.
    log->writeBandwidthStateChange(3);
    log->writeBandwidthStateChange(6);
    const QStringList rows = lines(log->logFilePath());
    // Turning the messages off blanks the column but does not suppress the rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(1).endsWith(QLatin1Char(',')));
    EXPECT_TRUE(rows.at(2).endsWith(QLatin1Char(',')));
}

TEST_F(DataLog, LatencyRowsAverageTheSamplesSinceTheLastRow)
{
    const auto target = loggingTarget({{TargetKeys::TargetType, TargetKeys::TypeConnectionQuality}});
    const auto log = KTDataLog::make(*target);
    // The -1 is a lost reply: it counts towards the loss, 1 of 4 = 25%, but not towards the
    // average, (10000 + 20000 + 30000) / 3 = 20000 microseconds = 20 ms. Averaging it in would
    // give about 15 ms.
    for (qint64 sample : {10000, 20000, -1, 30000})
        log->addLatencySample(sample);
    log->writeLog();
    log->writeConnectionQualityStateChange(5);
    const QStringList rows = lines(log->logFilePath());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toUtf8() + '\n', KTDataLog::csvLine(KTDataLog::connectionQualityCsvHeader()));
    EXPECT_TRUE(rows.at(1).endsWith(QStringLiteral(",\"Home Router (main)\",20.000000,25.000000%,")))
        << rows.at(1).toStdString();
    // The samples went into the periodic row, so the state row after it shows zeros and does not
    // repeat the averages.
    EXPECT_TRUE(rows.at(2).endsWith(QStringLiteral(",0.000000,0.000000%,\"Destination in unreachable\"")))
        << rows.at(2).toStdString();
}

TEST_F(DataLog, APeriodicRowIsDueOneIntervalLater)
{
    const auto target = loggingTarget(); // every 5 minutes
    const double twelve = UsageClock::unixSeconds(at(2024, 5, 15, 12, 0));
    target->configuration()->setValue(Keys::LoggingLastWriteTimestamp, twelve + 0.4);
    const auto log = KTDataLog::make(*target);
    EXPECT_DOUBLE_EQ(log->lastWriteTime(), twelve + 0.4);
    setNow(at(2024, 5, 15, 12, 3, 59).addMSecs(900));
    EXPECT_FALSE(log->isLogWriteDue());
    // Only 299.5 s have passed since 12:00:00.4, yet the row is due: the check allows for part of
    // a second, so a slightly early one does not miss its turn. At 12:03:59.9 it was 239.5 s,
    // which is too soon.
    setNow(at(2024, 5, 15, 12, 4, 59).addMSecs(900));
    EXPECT_TRUE(log->isLogWriteDue());

    // Without a write frequency there is no interval, so no row falls due however old the last one
    // is.
    target->configuration()->remove(Keys::LoggingWriteFrequency);
    EXPECT_FALSE(log->isLogWriteDue());
    EXPECT_EQ(KTDataLog::writeIntervalSeconds(4), 3600);
    EXPECT_EQ(KTDataLog::writeIntervalSeconds(7), 0);
}

TEST_F(DataLog, AFailedWriteIsLoggedAndRetried)
{
    // The folder is left uncreated on purpose, and the log does not create it either.
    const QString missing = QDir(folder).filePath(QStringLiteral("not-yet"));
    const auto target = loggingTarget({{Keys::LoggingPath, missing}});
    const auto log = KTDataLog::make(*target);
    // Short enough for a retry to happen within the 3 s wait below. The delay is set for the whole
    // class, hence the call that sets 60000 afterwards.
    KTDataLog::setRetryDelayMs(50);
    LogCapture capture;

    log->addBytes(1000, 2000);
    log->writeLog();
    const QString path = log->logFilePath();
    KTDataLog::waitForFileWrites();
    EXPECT_TRUE(capture.contains(QStringLiteral("Unable to create log file: ") + path));
    EXPECT_TRUE(capture.contains(QStringLiteral("Unable to open log file for writing: ") + path));
    EXPECT_EQ(log->pendingRowCount(), 1);
    EXPECT_EQ(log->inBytes(), 0); // the figures are in the kept row
    log->writeBandwidthStateChange(9);
    KTDataLog::waitForFileWrites();
    EXPECT_EQ(log->pendingRowCount(), 2);

    // Nothing asks the log to write after this, so both pending rows have to leave through its own
    // retry, in the order they were made.
    ASSERT_TRUE(QDir().mkpath(missing));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log->pendingRowCount() == 0; }, 3000));
    const QStringList rows = lines(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.at(1).contains(QStringLiteral(",1000,2000,")));
    EXPECT_TRUE(rows.at(2).endsWith(QStringLiteral(",\"Computer is going to sleep\"")));
    KTDataLog::setRetryDelayMs(60000);

    // Without a folder nothing is written and the bytes keep growing.
    target->configuration()->remove(Keys::LoggingPath);
    log->addBytes(10, 10);
    log->writeLog();
    log->addBytes(10, 10);
    // Without a folder writeLog leaves the counters alone, so 10 + 10 = 20; a written row would
    // have reset them and left 10.
    EXPECT_EQ(log->inBytes(), 20);
    EXPECT_EQ(log->pendingRowCount(), 0);
}

// Opening a FIFO for writing normally blocks until it has a reader, which would stall the file
// queue. Each case puts something other than a regular file at the path, expects a logged refusal
// and a kept row, then frees the path and expects that row in a new file.
TEST_F(DataLog, AFifoSocketOrDeviceAtTheLogPathIsRefusedWithoutWaitingAndOffTheMainThread)
{
    const auto target = loggingTarget();
    const auto log = KTDataLog::make(*target);
    const QString path = log->logFilePath();
    ASSERT_FALSE(path.isEmpty());
    const QByteArray native = QFile::encodeName(path);
    // Declared outside the cases so that the loop can close what a case opened; -1 means nothing
    // is open.
    int readerFd = -1;
    int socketFd = -1;
    const struct {
        const char *name;
        std::function<bool()> make;
    } cases[] = {
        {"a FIFO without a reader", [&] { return ::mkfifo(native.constData(), 0644) == 0; }},
        {"a FIFO with a reader",
         [&] {
             if (::mkfifo(native.constData(), 0644) != 0)
                 return false;
             // O_NONBLOCK lets the read end open although there is no writer yet.
             readerFd = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
             return readerFd >= 0;
         }},
        {"a socket",
         [&] {
             socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Equal length is refused too, so that the zeroed address keeps a NUL after the
             // copied path.
             if (native.size() >= qsizetype(sizeof address.sun_path))
                 return false;
             std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
             return ::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         }},
        {"a link to a device", [&] { return QFile::link(QStringLiteral("/dev/null"), path); }},
        {"a folder", [&] { return QDir().mkdir(path); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make()) << std::strerror(errno);
        LogCapture capture;
        QElapsedTimer clock;
        clock.start();
        log->addBytes(1000, 2000);
        log->writeLog();
        EXPECT_LT(clock.elapsed(), 1000) << "the main thread does not wait for the file";
        // Waits on the log message with a time limit, because waiting for the queue itself could
        // hang if the open did block.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return capture.containsSubstring(QStringLiteral("Unable to open log file for writing: ") + path); }, 5000))
            << "the refusal was not logged within 5 s";
        EXPECT_EQ(log->pendingRowCount(), 1) << "the row is kept for when the path holds a file";
        if (readerFd >= 0) {
            char buffer[64];
            // A non-blocking read gives 0 when no writer has the FIFO open and -1 when one does
            // but has sent nothing; both mean that no bytes arrived.
            EXPECT_LE(::read(readerFd, buffer, sizeof buffer), 0) << "nothing was written into the FIFO";
            ::close(readerFd);
            readerFd = -1;
        }
        if (socketFd >= 0) {
            ::close(socketFd);
            socketFd = -1;
        }
        // isDir() follows links, so the link check makes sure a link is removed as a file and its
        // target is left alone.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir().rmdir(path);
        else
            QFile::remove(path);
        // exists() is false for a link whose target is gone, so links are tested separately.
        ASSERT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        // With the path free again the kept row goes into a new file.
        log->addBytes(1, 1);
        // A new row prompts another attempt, which writes the kept row first: header, kept row,
        // state row.
        log->writeBandwidthStateChange(9);
        KTDataLog::waitForFileWrites();
        EXPECT_EQ(log->pendingRowCount(), 0);
        const QStringList rows = lines(path);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_TRUE(rows.at(1).contains(QStringLiteral(",1000,2000,")));
        // The next case creates its own object at this path and would fail if the file were still
        // there.
        QFile::remove(path);
    }
    struct stat info {};
    EXPECT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is left as it was";
}
