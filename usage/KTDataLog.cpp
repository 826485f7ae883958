/*
 * Collects a target's byte counts and latency samples between log rows, formats them as CSV and
 * appends them to a file whose name can change with the rotation setting. Building a row clears
 * the figures it used and puts the finished text into pending_, guarded by pendingMutex_. A file
 * queue shared by all data logs then writes the rows from the front. A row leaves pending_ only
 * after a successful write, so a failing file holds back the rows behind it until a retry succeeds
 * or the row limit drops them.
 */
#include "KTDataLog.h"

#include "BandwidthFormatter.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "GraphDataArray.h"
#include "KTTotals.h"
#include "MonitoredTarget.h"
#include "SystemLog.h"
#include "UsageClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One delay for all data logs, one minute unless setRetryDelayMs() changes it. Atomic because it
// can be set on one thread while the file queue reads it.
std::atomic<int> retryDelayMs{60000};

// Every data log's file work, one row after another, off the main thread.
DispatchQueue &fileQueue()
{
    static DispatchQueue queue(QStringLiteral("com.ostrel.corvane.dataLogFiles"));
    return queue;
}

// Opens the file for appending, made when missing, without waiting on a
// FIFO or device and refusing anything but a regular file: -1, with *reason
// set when something other than a regular file is at the path.
int openForAppend(const QByteArray &path, QString *reason)
{
    // O_APPEND places each write at the current end of the file, O_NOCTTY keeps a terminal at the
    // path from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started later.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A FIFO without a reader answers ENXIO, a socket ENXIO too.
        if (errno == ENXIO || errno == EWOULDBLOCK)
            *reason = QStringLiteral("not a regular file");
        // Other failures, such as a missing folder or denied permission, leave *reason empty;
        // appendToFile() uses that to choose its message.
        return -1;
    }
    struct stat info {};
    // Checked on the open descriptor, so the answer holds for the very file that will be written.
    // A FIFO that has a reader opens without error and is caught only here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    // O_NONBLOCK was needed only for the open; resetting the flags to O_APPEND alone makes later
    // writes block normally.
    return fd;
}

// Accepts a setting stored either as a plain number or as a map holding the number under
// ChoiceValue. A missing setting also yields 0, which is a valid choice, so callers that must tell
// the two apart pass present.
qint64 choiceValue(const ConfigurationTargetRef &config, const QString &key, bool *present = nullptr)
{
    const QVariant stored = config ? config->value(key) : QVariant();
    if (present)
        *present = stored.isValid();
    const QVariantMap map = stored.toMap();
    return map.isEmpty() ? stored.toLongLong() : map.value(Keys::ChoiceValue).toLongLong();
}

QString rowDate(const QDateTime &now)
{
    // The text depends on the user's locale and may hold spaces or commas, which csvLine() quotes.
    return QLocale::system().toString(now, QLocale::ShortFormat);
}
} // namespace

KTDataLog::KTDataLog(std::weak_ptr<MonitoredTarget> target)
    : target_(std::move(target)), countingSince_(UsageClock::unixSeconds(UsageClock::now()))
{
    // Picks up the last write time of an earlier run, so the write interval continues across a
    // restart.
    if (const auto owner = target_.lock())
        if (const ConfigurationTargetRef config = owner->configuration())
            lastWriteTime_ = config->doubleValue(Keys::LoggingLastWriteTimestamp);
}

KTDataLog::~KTDataLog() = default;

std::shared_ptr<KTDataLog> KTDataLog::make(MonitoredTarget &target)
{
    return std::make_shared<KTDataLog>(target.weak_from_this());
}

void KTDataLog::setRetryDelayMs(int milliseconds) { retryDelayMs = milliseconds; }

// ---------------------------------------------------------------- figures

void KTDataLog::addBytes(qint64 in, qint64 out)
{
    // Zero and negative counts are ignored, so the figures do not shrink between rows.
    if (in > 0)
        inBytes_ += in;
    if (out > 0)
        outBytes_ += out;
}

void KTDataLog::addLatencySample(qint64 microseconds)
{
    if (microseconds >= 0) {
        // The count is the position of the next sample, with 0 treated as 1. Samples 3000 and 5000
        // give 3000, then 3000 - 1500 + 2500 = 4000.
        const qint64 m = averageResponseCount_ > 0 ? averageResponseCount_ : 1;
        averageResponseTime_ = averageResponseTime_ - averageResponseTime_ / m + microseconds / m;
        averageResponseCount_ = m + 1;
    } else {
        ++lostPackets_;
    }
    ++totalSentPackets_;
    packetLossPercentage_ = float(double(lostPackets_) / double(totalSentPackets_));
}

// ---------------------------------------------------------------- format

QString KTDataLog::normaliseString(const QString &text)
{
    QString result = text;
    // Path separators and dots become spaces too, so a target's name cannot point into another
    // folder: a/b.c turns into a b c. The test runs per UTF-16 unit, so a character outside the
    // basic plane becomes two spaces.
    for (QChar &c : result)
        if (!c.isLetterOrNumber())
            c = QLatin1Char(' ');
    return result;
}

QByteArray KTDataLog::csvLine(const QStringList &fields)
{
    if (fields.isEmpty())
        return QByteArray();
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const QString &field = fields.at(i);
        // Fields with a comma, quote, space or line break are wrapped in quotes, and inner quotes
        // are doubled: 5" disk becomes "5"" disk". An empty field leaves nothing between its
        // commas.
        const bool quoted = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"'))
            || field.contains(QLatin1Char(' ')) || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
        if (quoted) {
            QString inner = field;
            inner.replace(QLatin1String("\""), QLatin1String("\"\""));
            line += '"' + inner.toUtf8() + '"';
        } else {
            line += field.toUtf8();
        }
    }
    line += '\n';
    return line;
}

QStringList KTDataLog::rateColumnTitles()
{
    if (BandwidthFormatter::storedChoiceIsBits(Configuration::getInteger(Keys::GraphUnits)))
        return {QStringLiteral("In Bits/Sec"), QStringLiteral("Out Bits/Sec")};
    return {QStringLiteral("In Bytes/Sec"), QStringLiteral("Out Bytes/Sec")};
}

QStringList KTDataLog::bandwidthCsvHeader()
{
    return QStringList{QStringLiteral("Date/Time"),          QStringLiteral("Target"),
                       QStringLiteral("Total In Bytes"),     QStringLiteral("Total Out Bytes"),
                       QStringLiteral("Total In Bytes (formatted)"), QStringLiteral("Total Out Bytes (formatted)")}
        + rateColumnTitles() + QStringList{QStringLiteral("Message")};
}

QStringList KTDataLog::connectionQualityCsvHeader()
{
    return {QStringLiteral("Date/Time"), QStringLiteral("Target"), QStringLiteral("Average Response Time (ms)"),
            QStringLiteral("Average Packet Loss (%)"), QStringLiteral("Message")};
}

QString KTDataLog::rotationSuffix(qint64 rotation, const QDateTime &now)
{
    // The C locale keeps file names the same whatever the user's language or digits. The hourly
    // name ends in a fixed 00, so 14:37 gives 14-00 and all rows of that hour share a file.
    const QLocale c = QLocale::c();
    switch (rotation) {
    case 1: return QLatin1Char(' ') + c.toString(now, QStringLiteral("yyyy-MM-dd HH-00"));
    case 2: return QLatin1Char(' ') + c.toString(now, QStringLiteral("yyyy-MM-dd"));
    case 3: {
        // The week-based year: 30 December may belong to week 1 of the next year.
        int weekYear = 0;
        const int week = now.date().weekNumber(&weekYear);
        return QStringLiteral(" %1 %2").arg(weekYear).arg(week);
    }
    case 4: return QLatin1Char(' ') + c.toString(now, QStringLiteral("yyyy-MM"));
    case 5: return QLatin1Char(' ') + c.toString(now, QStringLiteral("yyyy"));
    // Any other choice adds no suffix, so the log stays in one file.
    default: return QString();
    }
}

qint64 KTDataLog::writeIntervalSeconds(qint64 frequency)
{
    switch (frequency) {
    case 0: return 60;
    case 1: return 300;
    case 2: return 900;
    case 3: return 1800;
    case 4: return 3600;
    // With an interval of 0, isLogWriteDue() finds a row due at every call unless the clock was
    // set back.
    default: return 0;
    }
}

QString KTDataLog::logFilePath() const
{
    const auto target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    const QString folder = config ? config->stringValue(Keys::LoggingPath) : QString();
    if (folder.isEmpty())
        return QString();
    // The target cannot be null here: a non-empty folder comes only from a configuration, and that
    // only from a live target.
    const QString name = normaliseString(target->description())
        + rotationSuffix(choiceValue(config, Keys::LoggingRotateFrequency), UsageClock::now())
        + QStringLiteral(".csv");
    return QDir(folder).filePath(name);
}

QString KTDataLog::messageFor(qint64 state, bool bandwidth) const
{
    const auto target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    // An empty text still fills the message column, so the row keeps its width.
    if (!config || !config->boolValue(Keys::LoggingWriteStateChangeEvents))
        return QString();
    return bandwidth ? bandwidthStateText(state) : connectionQualityStateText(state);
}

// ---------------------------------------------------------------- rows

bool KTDataLog::isLogWriteDue() const
{
    const auto target = target_.lock();
    const ConfigurationTargetRef config = target ? target->configuration() : nullptr;
    bool present = false;
    const qint64 frequency = choiceValue(config, Keys::LoggingWriteFrequency, &present);
    // Without a stored frequency no periodic row is due, although choiceValue() returns 0, the
    // one-minute choice.
    if (!present)
        return false;
    const double now = UsageClock::unixSeconds(UsageClock::now());
    const double interval = double(writeIntervalSeconds(frequency));
    // Whole seconds with one second of slack, so a timer firing slightly early does not miss its
    // turn: after a write at 1000.9 with interval 60, a row is due from 1059.
    return std::floor(now) >= std::floor(lastWriteTime_ + interval - 1);
}

void KTDataLog::writeLog()
{
    const auto target = target_.lock();
    if (!target)
        return;
    if (target->isBandwidthMonitorTarget())
        writeBandwidthLogEntry(0);
    else
        writeConnectionQualityLogEntry(0);
    // Stamped after the row is built, because the bandwidth rates divide by the time since the
    // previous stamp; stamping first would leave almost no time to divide by. The stamp is set
    // even when no row could be written.
    const double now = UsageClock::unixSeconds(UsageClock::now());
    lastWriteTime_ = now;
    if (const ConfigurationTargetRef config = target->configuration())
        config->setValue(Keys::LoggingLastWriteTimestamp, now);
}

void KTDataLog::writeBandwidthStateChange(qint64 code) { writeBandwidthLogEntry(code); }

void KTDataLog::writeConnectionQualityStateChange(qint64 code) { writeConnectionQualityLogEntry(code); }

void KTDataLog::writeBandwidthLogEntry(qint64 state)
{
    // Repeating a state without any traffic adds no row. State 0, the periodic row, always goes on
    // and is remembered below, so the same state is written again after it.
    if (state == lastBandwidthState_ && state != 0 && inBytes_ == 0 && outBytes_ == 0)
        return;
    lastBandwidthState_ = qint32(state);

    const auto target = target_.lock();
    const QString path = logFilePath();
    // Leaving here keeps the byte counts, which then go into the next row that can be built.
    if (!target || path.isEmpty())
        return;
    const ConfigurationTargetRef config = target->configuration();

    const QDateTime now = UsageClock::now();
    // The byte figures count from the last periodic row or, before this run
    // wrote one, from when this log started counting: the rates divide by
    // that span (never by the time since an old row of an earlier run).
    const double since = std::max(config && config->contains(Keys::LoggingLastWriteTimestamp)
                                      ? config->doubleValue(Keys::LoggingLastWriteTimestamp)
                                      : lastWriteTime_.load(),
                                  countingSince_);
    const double seconds = UsageClock::unixSeconds(now) - since;
    const auto rate = [seconds](qint64 bytes) -> qint64 {
        // A clock set back can make the span zero or negative, which yields rate 0. Otherwise the
        // rate is truncated to whole bytes: 6000 bytes over 60 s give 100.
        if (seconds <= 0)
            return 0;
        const double value = double(float(bytes)) / seconds;
        return std::isfinite(value) ? qint64(value) : 0;
    };
    const quint64 format = quint64(target->numberFormat());
    // The order must match bandwidthCsvHeader(), as fields and titles are paired by position
    // alone.
    const QStringList row{
        rowDate(now),
        target->description(),
        QString::asprintf("%lld", (long long)inBytes_),
        QString::asprintf("%lld", (long long)outBytes_),
        KTTotals::totalAsFormattedString(double(inBytes_)),
        KTTotals::totalAsFormattedString(double(outBytes_)),
        GraphDataArray::numberAsFormattedString(rate(inBytes_), format),
        GraphDataArray::numberAsFormattedString(rate(outBytes_), format),
        messageFor(state, true),
    };
    enqueue(path, bandwidthCsvHeader(), row);
    // The queued row already holds the figures as text, so they can be cleared without waiting for
    // the file.
    inBytes_ = 0;
    outBytes_ = 0;
}

void KTDataLog::writeConnectionQualityLogEntry(qint64 state)
{
    const auto target = target_.lock();
    const QString path = logFilePath();
    if (!target || path.isEmpty())
        return;
    // Microseconds are shown as milliseconds and the loss fraction as a percentage: 12345 becomes
    // 12.345000 and 0.25 becomes 25.000000%.
    const QStringList row{
        rowDate(UsageClock::now()),
        target->description(),
        QString::asprintf("%f", double(averageResponseTime_) / 1000.0),
        QString::asprintf("%f%%", double(packetLossPercentage_) * 100.0),
        messageFor(state, false),
    };
    enqueue(path, connectionQualityCsvHeader(), row);
    averageResponseTime_ = 0;
    // 1 is the position of the next sample, as addLatencySample() expects.
    averageResponseCount_ = 1;
    lostPackets_ = 0;
    totalSentPackets_ = 0;
    packetLossPercentage_ = 0;
}

// ---------------------------------------------------------------- files

void KTDataLog::enqueue(const QString &path, const QStringList &header, const QStringList &row)
{
    {
        const std::lock_guard<std::mutex> lock(pendingMutex_);
        // The path is fixed now, so a row written late still lands in the file of its own rotation
        // period. The header travels along because only the writer learns whether the file is
        // empty.
        pending_.append(PendingRow{path, csvLine(header), csvLine(row), ++nextSequence_});
        if (pending_.size() > MaximumPendingRows) {
            SystemLog::logf("Data log: dropping the oldest of %d unwritten rows", int(pending_.size()));
            pending_.removeFirst();
        }
    }
    requestFlush();
}

int KTDataLog::pendingRowCount() const
{
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    return int(pending_.size());
}

void KTDataLog::waitForFileWrites()
{
    // An empty job runs after the jobs queued before it, so returning means those have finished. A
    // delayed retry is not waited for, and rows may still be pending.
    fileQueue().sync([] {});
}

void KTDataLog::requestFlush()
{
    const std::weak_ptr<KTDataLog> weak = weak_from_this();
    if (weak.expired())
        return; // not owned by a shared pointer: nothing may outlive it on the queue
    // The job holds only a weak pointer, so queued work does not keep the log alive; rows still
    // pending when it is destroyed go with it.
    fileQueue().async([weak] {
        if (const auto self = weak.lock())
            self->flushPending();
    });
}

// On the file queue.
void KTDataLog::flushPending()
{
    for (;;) {
        PendingRow next;
        {
            const std::lock_guard<std::mutex> lock(pendingMutex_);
            if (pending_.isEmpty())
                return;
            // Works on a copy so the mutex is free during the file write and enqueue() does not
            // wait for a slow disk. The row stays at the front until it is written, which
            // preserves the order.
            next = pending_.first();
        }
        if (!appendToFile(next)) {
            scheduleRetry();
            return;
        }
        const std::lock_guard<std::mutex> lock(pendingMutex_);
        // The main queue may have dropped it meanwhile (too many rows kept).
        if (!pending_.isEmpty() && pending_.first().sequence == next.sequence)
            pending_.removeFirst();
    }
}

bool KTDataLog::appendToFile(const PendingRow &entry)
{
    const QByteArray pathText = entry.path.toUtf8();
    // Must be read before the open, which creates a missing file. exists() follows links, so the
    // second test also counts a link whose target is missing.
    const bool existed = QFileInfo::exists(entry.path) || QFileInfo(entry.path).isSymLink();
    QString reason;
    const int fd = openForAppend(QFile::encodeName(entry.path), &reason);
    if (fd < 0) {
        if (reason.isEmpty()) {
            if (!existed)
                SystemLog::logf("Unable to create log file: %s", pathText.constData());
            SystemLog::logf("Unable to open log file for writing: %s", pathText.constData());
        } else {
            SystemLog::logf("Unable to open log file for writing: %s (%s)", pathText.constData(), qUtf8Printable(reason));
        }
        return false;
    }
    QFile file;
    // On success the QFile owns the descriptor and closes it when it goes out of scope; on failure
    // it is still open and must be closed here.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        SystemLog::logf("Unable to open log file for writing: %s (%s)", pathText.constData(),
                        qUtf8Printable(file.errorString()));
        return false;
    }
    const qint64 sizeBefore = file.size();
    // An empty file, such as the first of a new rotation period, gets the column titles in the
    // same write as its first row.
    const QByteArray data = sizeBefore == 0 ? entry.header + entry.row : entry.row;
    // QFile buffers its writes, so a full disk may show only at flush(); without it a lost row
    // would count as written.
    const bool written = file.write(data) == data.size() && file.flush();
    if (!written) {
        SystemLog::logf("Unable to write log file: %s (%s)", pathText.constData(), qUtf8Printable(file.errorString()));
        // Take back a partial row, so the retry does not leave half a line.
        file.resize(sizeBefore);
        return false;
    }
    return true;
}

void KTDataLog::scheduleRetry()
{
    // Allows one waiting retry at a time, however many flushes fail meanwhile. A newly queued row
    // still triggers an attempt before the delay is over.
    if (retryScheduled_.exchange(true))
        return;
    const std::weak_ptr<KTDataLog> weak = weak_from_this();
    if (weak.expired()) {
        // No job will run to clear the flag, so it is taken back here; left set, it would block
        // later retries.
        retryScheduled_ = false;
        return;
    }
    fileQueue().asyncAfter(retryDelayMs, [weak] {
        if (const auto self = weak.lock()) {
            // Cleared before the flush, so that another failure can schedule the next retry.
            self->retryScheduled_ = false;
            self->flushPending();
        }
    });
}
