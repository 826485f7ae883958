/*
 * Runs history windows inside the test process, over targets whose stores lie in a temporary
 * folder and whose time stands still until the test moves it. SetUp installs makers that give each
 * new target such a store, so they must be in place before a target asks for its history. A test
 * then sets the clock, makes a target, writes rows into its store and opens a window on it. Stores
 * and windows read one shared millisecond value, the stores as UTC and the windows as local time.
 * Drawing follows a fetch that ends later, so the helpers wait on the controller's count of
 * completed fetches.
 */
#pragma once

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "GraphDataArray.h"
#include "HistoryDatabase.h"
#include "KTBandwidthHistory.h"
#include "KTBandwidthHistoryEntry.h"
#include "KTConnectionQualityHistory.h"
#include "KTConnectionQualityHistoryEntry.h"
#include "KTDataLog.h"
#include "KTGraphDetailOverlayView.h"
#include "KTHistoryGraph.h"
#include "KTHistoryWindowController.h"
#include "LogCapture.h"
#include "MonitoredTarget.h"
#include "MonitoredTargetServices.h"
#include "ReferenceDate.h"
#include "TargetKeys.h"
#include "UsageServices.h"
#include "ViewAnimator.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <atomic>
#include <ctime>
#include <memory>
#include <ostream>

// Texts in failure messages and value printouts.
inline std::ostream &operator<<(std::ostream &os, const QString &text) { return os << text.toStdString(); }
// GoogleTest picks this over its own container printing, which would show a QString as a list of
// characters.
inline void PrintTo(const QString &text, std::ostream *os) { *os << text.toStdString(); }

// A target as the history window sees it: a name, and for a
// connection-quality target fixed latency colours.
class HistoryTestTarget : public MonitoredTarget
{
public:
    QString name = QStringLiteral("Home Router");
    double gradientScale = 1.0;
    qint64 maximum = 0;

    QString description() const override { return name; }
    qint64 maximumLatencyMicroseconds() const override { return 200000; }
    TargetGraphColors graphColors(qint64 yMax, qint64 minimum) const override
    {
        if (!isConnectionQualityTarget())
            return MonitoredTarget::graphColors(yMax, minimum);
        TargetGraphColors colors;
        colors.graphColor = KTColor::rgb(0, 0.6, 0);
        colors.lineColor = KTColor::rgb(0.8, 0, 0);
        colors.areaFillColor = KTColor::rgb(1, 0.5, 0);
        // Both stops hold the same green, so the gradient has one colour at every height.
        colors.areaGradient = {{0.0, KTColor::rgb(0, 0.6, 0)}, {1.0, KTColor::rgb(0, 0.6, 0)}};
        colors.gradientScaleFactor = gradientScale;
        return colors;
    }
    // Ignores its arguments; the green is darker than the 0.6 of the graph colour, so the two can
    // be told apart.
    KTColor colorForValue(qint64, qint64, qint64) const override { return KTColor::rgb(0, 0.5, 0); }
};

// Targets whose history stores live in a fresh folder, a clock the test
// sets (shared by the stores and the window) and a local zone with
// daylight saving (Europe/Berlin) unless a test picks another.
class HistoryWindowFixture : public ::testing::Test
{
protected:
    // Goes into both the store's setup and the target's configuration, so a second target in the
    // same test names the same store.
    static inline const QString uuid = QStringLiteral("3A1F0C9E-2B7D-4E55-8C21-0D9E6F4A7B10");
    // These match the colours makeTarget configures: there the components run from 0 to 1, here
    // from 0 to 255.
    static inline const QColor downColor = QColor(0, 0, 255);
    static inline const QColor upColor = QColor(255, 0, 0);

    void SetUp() override
    {
        setZone("Europe/Berlin");
        Configuration::resetForTesting();
        ViewAnimator::setDefaultDuration(0);
        directory = TestSupport::tempPath(QStringLiteral("history"));
        const auto setup = [this](MonitoredTarget &target) {
            KTHistoryStore::Setup s;
            s.targetUuid = uuid;
            // Needs a target already owned by a shared_ptr; otherwise this weak pointer is empty.
            s.target = target.weak_from_this();
            s.directory = directory;
            // Holds its own share of the clock, so it stays valid even if a store outlives the
            // fixture.
            s.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()); };
            return s;
        };
        MonitoredTargetServices::setBandwidthHistoryMaker(
            [setup](MonitoredTarget &target) { return KTBandwidthHistory::create(setup(target)); });
        MonitoredTargetServices::setConnectionQualityHistoryMaker(
            [setup](MonitoredTarget &target) { return KTConnectionQualityHistory::create(setup(target)); });
    }

    void TearDown() override
    {
        // The windows must go first: their callbacks write to saves and alerts, which are declared
        // after controllers and would otherwise be destroyed before them.
        controllers.clear();
        TestSupport::spin(20);
        MonitoredTargetServices::resetToDefaults();
        UsageServices::resetToDefaults();
        setZone("UTC");
    }

    static void setZone(const char *zone)
    {
        // The variable alone is not enough; tzset makes the C library read it again.
        qputenv("TZ", zone);
        tzset();
    }

    // Local wall-clock time "yyyy-MM-dd HH:mm:ss".
    static QDateTime local(const QString &text)
    {
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Keeps the instant, not the zone: 12:00 on a January day in Berlin is stored as 11:00 UTC.
    // Stores and windows already made see the new time at their next reading.
    void at(const QDateTime &time) { clock->store(time.toMSecsSinceEpoch()); }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(clock->load(), QTimeZone::utc()); }

    std::shared_ptr<HistoryTestTarget> makeTarget(bool quality = false, QVariantMap values = {})
    {
        // Inserted after the caller's values, so these keys override whatever the caller passed
        // for them.
        values.insert(TargetKeys::TargetUuid, uuid);
        values.insert(TargetKeys::TargetType, quality ? TargetKeys::TypeConnectionQuality : TargetKeys::TypeLocal);
        values.insert(TargetKeys::TargetEnabled, true);
        if (!quality) {
            values.insert(Keys::DownloadColor, KTColor::rgb(0, 0, 1).archive());
            values.insert(Keys::UploadColor, KTColor::rgb(1, 0, 0).archive());
        }
        auto owned = std::make_unique<HistoryTestTarget>();
        HistoryTestTarget *raw = owned.get();
        std::shared_ptr<MonitoredTarget> shared = MonitoredTarget::adopt(std::move(owned));
        shared->setConfiguration(ConfigurationTarget::create(values));
        // Shares ownership with the adopted pointer but points at the derived type, so tests reach
        // name and gradientScale without a cast.
        return std::shared_ptr<HistoryTestTarget>(shared, raw);
    }

    static std::shared_ptr<KTHistoryStore> storeOf(const MonitoredTarget &target)
    {
        // Null when the target has no history or one of another type.
        return std::dynamic_pointer_cast<KTHistoryStore>(target.history());
    }

    // Rows written straight into the target's store: one fine row per
    // 5 minutes (stamped at the end of its bucket) with the given bytes.
    static void insertRows(KTHistoryStore &store, int level, const QList<HistoryRow> &rows)
    {
        // The level picks the table, and the rows go in as given; nothing here sums them into
        // coarser levels.
        store.performAndWait([&](HistoryDatabase &db) {
            db.transaction([&] {
                for (const HistoryRow &row : rows)
                    if (!db.insertRow(store.entityNames().store[level], row))
                        return false;
                return true;
            });
        });
    }
    static HistoryRow bandwidthRow(const QDateTime &time, qint64 in, qint64 out, bool estimated = false)
    {
        HistoryRow row;
        row.dateTime = ReferenceDate::toSeconds(time);
        row.bytesIn = in;
        row.bytesOut = out;
        row.estimated = estimated;
        return row;
    }
    // Loss is a fraction, not a percentage: 0.2 means a fifth of the packets. A response time of
    // 20000 is 20 ms.
    static HistoryRow qualityRow(const QDateTime &time, qint64 microseconds, float loss)
    {
        HistoryRow row;
        row.dateTime = ReferenceDate::toSeconds(time);
        row.averageResponseTime = microseconds;
        row.packetLossPercentage = loss;
        return row;
    }

    // A window on the target with the test's clock; alerts are recorded.
    KTHistoryWindowController &openWindow(const std::shared_ptr<MonitoredTarget> &target,
                                          KTHistoryWindowController::Host host = {})
    {
        // Only callbacks the test left empty are filled in, so a test can replace one and keep the
        // rest.
        if (!host.clock)
            host.clock = [c = clock] { return QDateTime::fromMSecsSinceEpoch(c->load(), QTimeZone::utc()).toLocalTime(); };
        if (!host.saveAllMonitoredTargets)
            host.saveAllMonitoredTargets = [this] { ++saves; };
        if (!host.applicationIsClosing)
            host.applicationIsClosing = [this] { return quitting; };
        if (!host.usageDateRange)
            host.usageDateRange = [] { return std::optional<std::pair<QDateTime, QDateTime>>(); };
        // Each controller is held by pointer, so the returned reference survives further windows
        // being added and ends at TearDown.
        controllers.push_back(std::make_unique<KTHistoryWindowController>(target, host));
        KTHistoryWindowController &controller = *controllers.back();
        controller.setAlertHandler([this](const QString &message, const QString &informative) {
            alerts << message + QStringLiteral(" | ") + informative;
        });
        controller.window()->resize(800, 420);
        controller.window()->show();
        waitForFetch(controller);
        return controller;
    }
    // Waits for every started fetch to be drawn.
    static bool waitForFetch(KTHistoryWindowController &controller, int atLeast = 1)
    {
        // Both conditions are needed: the count alone could be met while a newer fetch still runs,
        // and isFetching alone is false before the first one starts.
        return TestSupport::waitUntil(
            [&] { return controller.completedFetches() >= atLeast && !controller.isFetching(); }, 5000);
    }
    // Chooses a period and level as the pop-ups do, then waits for the redraw.
    static void choose(KTHistoryWindowController &controller, int period, int lod)
    {
        // Read before the changes, so a fetch that finishes during them still counts: with 3
        // completed, the wait is for a fourth.
        const int before = controller.completedFetches();
        controller.historyGraph()->setGraphPeriod(period);
        controller.historyGraph()->setGraphLoD(lod);
        controller.updateGraph(false);
        waitForFetch(controller, before + 1);
    }

    QString directory;
    // Starts at 0, which is 1 January 1970 UTC, until a test calls at().
    std::shared_ptr<std::atomic<qint64>> clock = std::make_shared<std::atomic<qint64>>(0);
    std::vector<std::unique_ptr<KTHistoryWindowController>> controllers;
    int saves = 0;
    bool quitting = false;
    QStringList alerts;
};
