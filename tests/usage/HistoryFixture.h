/*
 * Common base for the history tests: it installs the service hooks, builds store settings and
 * offers helpers for times and rows. A test sets the clock with at or advance and creates stores
 * through bandwidth or quality, which both go through setup. The clock is one shared atomic
 * holding UTC milliseconds, so moving it is seen at once by stores that are already open.
 */
#pragma once

#include "HistoryRow.h"
#include "KTBandwidthHistory.h"
#include "KTConnectionQualityHistory.h"
#include "LogCapture.h"
#include "RecordingDataLog.h"
#include "ReferenceDate.h"
#include "UsageServices.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <atomic>
#include <ctime>
#include <memory>

// Stores in a fresh folder with a clock the test sets; the local zone is UTC
// unless a test chooses another; every store's data log records its figures.
class HistoryFixture : public ::testing::Test
{
protected:
    static inline const QString uuid = QStringLiteral("0F5D1C2A-7E4B-4C39-9A51-6B2D8E0F1A23");

    void SetUp() override
    {
        setZone("UTC");
        directory = TestSupport::tempPath(QStringLiteral("history"));
        // Runs for each store created and replaces lastLog, so with several stores it belongs to
        // the newest. The lambda holds this, so TearDown has to reset the hooks before the fixture
        // goes away.
        UsageServices::setLoggerMaker([this](KTHistory &, const std::weak_ptr<MonitoredTarget> &) {
            lastLog = std::make_shared<RecordingDataLog>();
            return lastLog;
        });
    }
    void TearDown() override
    {
        TestSupport::spin(10); // what the stores queued on the main queue runs while the hooks are this test's
        UsageServices::resetToDefaults();
    }

    // Changes the zone of the whole process; tzset makes the C library read TZ again. SetUp sets
    // UTC each time, so a zone chosen by one test doesn't reach the next.
    static void setZone(const char *zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

    KTHistoryStore::Setup setup(const QString &targetUuid = uuid) const
    {
        KTHistoryStore::Setup s;
        s.targetUuid = targetUuid;
        s.directory = directory;
        // Copies the shared pointer and not the fixture's address, so a store that outlives the
        // test still has a valid clock.
        s.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()); };
        s.busyTimeoutMs = 50;
        return s;
    }
    std::shared_ptr<KTBandwidthHistory> bandwidth() { return KTBandwidthHistory::create(setup()); }
    std::shared_ptr<KTConnectionQualityHistory> quality() { return KTConnectionQualityHistory::create(setup()); }

    // "yyyy-MM-dd HH:mm:ss[.zzz]" in UTC.
    static QDateTime utc(const QString &text)
    {
        QDateTime t = QDateTime::fromString(text, text.size() > 19 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                                   : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Parsing yields local time. Setting the zone keeps the figures and relabels them, so
        // 12:00 stays 12:00 in UTC whatever TZ says.
        t.setTimeZone(QTimeZone::utc());
        return t;
    }
    void at(const QDateTime &time) { clock->store(time.toMSecsSinceEpoch()); }
    void at(const QString &text) { at(utc(text)); }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(clock->load(), QTimeZone::utc()); }
    void advance(qint64 seconds) { clock->fetch_add(seconds * 1000); }

    static QList<HistoryRow> allRows(KTHistoryStore &store, KTHistoryStore::Level level)
    {
        return store.fetchPeriodData(utc(QStringLiteral("2001-01-01 00:00:00")),
                                     utc(QStringLiteral("2100-01-01 00:00:00")), store.entityNames().store[level]);
    }
    static QStringList rowTimes(const QList<HistoryRow> &rows)
    {
        QStringList times;
        for (const HistoryRow &row : rows)
            times << ReferenceDate::fromSeconds(row.dateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return times;
    }
    QString directory;
    std::shared_ptr<std::atomic<qint64>> clock = std::make_shared<std::atomic<qint64>>(0);
    std::shared_ptr<RecordingDataLog> lastLog;
};
