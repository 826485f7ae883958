/*
 * Gives the usage tests a setting they control: settings, time zone, wall clock, target kinds and
 * history are all replaced before a test body runs. Targets are made through the ordinary factory
 * and kept in the fake application's list, and their totals, triggers and history are then reached
 * through the cast helpers. Readings come in either by running a scripted target or through
 * poll(), which applies the counter rules itself and hands the result straight to the totals.
 * Fixtures that need other services install them after this set-up.
 */
#pragma once

#include "../core/FakeAppController.h"
#include "../core/FakeCounterTarget.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTHistory.h"
#include "KTPlanUsageTriggers.h"
#include "KTUsageTotals.h"
#include "LogCapture.h"
#include "MonitoredTargetFactory.h"
#include "MonitoredTargetServices.h"
#include "TargetKeys.h"
#include "UsageAccountingServices.h"
#include "UsageClock.h"
#include "UserDefaults.h"

#include "CounterTrack.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QUuid>
#include <gtest/gtest.h>
#include <array>
#include <ctime>
#include <map>
#include <memory>

// A bandwidth history store that keeps what the totals hand it after an absence.
class MissingUsageHistory : public KTHistory
{
public:
    // One entry is kept for each call and nothing is summed, so a test can tell a single report
    // from two that add up to the same amount.
    struct Missing {
        double in;
        double out;
        bool estimated;
    };
    QList<Missing> missing;
    void addMissingUsage(double in, double out, bool estimated) override { missing.append({in, out, estimated}); }
};

// Every test starts from empty settings, in a time zone with daylight saving
// time, with the usage accounting installed, a fake target kind and a wall
// clock of its own.
class UsageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This comes before anything else because the set-up deletes the settings file, which
        // without a throw-away home could be the user's own.
        if (qEnvironmentVariable("CORVANE_TEST_TMP").isEmpty())
            GTEST_SKIP() << "run the tests through tests/support/run-isolated.sh (it makes a throw-away home)";
        useTimeZone("Europe/Berlin");
        QFile::remove(UserDefaults::standard().filePath());
        Configuration::resetForTesting();
        setNow(QDateTime(QDate(2024, 5, 15), QTime(12, 0), Qt::LocalTime));
        // The source reads the member at each call, so setNow() takes effect at once. It also
        // holds a pointer to this fixture, so TearDown has to remove it before the fixture goes
        // away.
        UsageClock::setSourceForTesting([this] { return now; });
        // Each of these kinds yields the fake target, which is what makes the unchecked cast in
        // make() valid for whichever of them a test asks for.
        for (const QString &type : {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal,
                                    TargetKeys::TypeConnectionQuality})
            MonitoredTargetFactory::registerKind(type, [] { return std::make_unique<FakeCounterTarget>(); });
        registerUsageAccountingServices();
        MonitoredTargetServices::setBandwidthHistoryMaker(
            [](MonitoredTarget &) { return std::make_shared<MissingUsageHistory>(); });
    }

    void TearDown() override
    {
        UsageClock::setSourceForTesting({});
        MonitoredTargetServices::resetToDefaults();
        for (const QString &type : {TargetKeys::TypeSnmp, TargetKeys::TypeUpnp, TargetKeys::TypeLocal,
                                    TargetKeys::TypeConnectionQuality})
            MonitoredTargetFactory::unregisterKind(type);
        app.targets.clear();
    }

    static void useTimeZone(const char *zone)
    {
        // The C library takes over a changed TZ when tzset() is called. The zone applies to the
        // whole process and outlasts the test, so SetUp sets it anew each time.
        qputenv("TZ", zone);
        tzset();
    }

    void setNow(const QDateTime &dateTime) { now = dateTime; }
    // The result is in local time, so the same arguments mean another instant after useTimeZone().
    static QDateTime at(int y, int mo, int d, int h, int mi = 0, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    }

    // A bandwidth target (SNMP kind) with a fresh "TargetUuid".
    std::shared_ptr<FakeCounterTarget> make(QVariantMap values = {})
    {
        // The caller's target type, identifier and estimate setting are kept and only filled in
        // when absent. The enabled flag is always overwritten.
        values.insert(TargetKeys::TargetType, values.value(TargetKeys::TargetType, TargetKeys::TypeSnmp));
        values.insert(TargetKeys::TargetEnabled, true);
        if (!values.contains(TargetKeys::TargetUuid))
            values.insert(TargetKeys::TargetUuid, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!values.contains(Keys::EstimateUsageOnRestart))
            values.insert(Keys::EstimateUsageOnRestart, true);
        auto target = std::static_pointer_cast<FakeCounterTarget>(
            MonitoredTargetFactory::initialiseMonitoredTarget(ConfigurationTarget::create(values), &app, {}));
        // A test that wants to be rid of a target clears this list as well as resetting its own
        // pointer.
        app.targets.append(target);
        return target;
    }

    // The usage-monitor target: the usage monitor is switched on for it.
    std::shared_ptr<FakeCounterTarget> makeUsageMonitor(QVariantMap values = {})
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // An identifier passed in by the caller is replaced, since the gateway setting has to name
        // this very target. Both settings are written before make(), so they already hold while
        // the target is being initialised.
        values.insert(TargetKeys::TargetUuid, uuid);
        Configuration::set(Keys::UsageMonitorEnabled, 1);
        Configuration::set(Keys::InternetGatewayTargetUuid, uuid);
        return make(values);
    }

    static std::shared_ptr<KTUsageTotals> totalsOf(const MonitoredTarget &target)
    {
        return KTUsageTotals::from(target.totals());
    }
    static std::shared_ptr<KTPlanUsageTriggers> triggersOf(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<KTPlanUsageTriggers>(target.usageTriggers());
    }
    // Gives null when a derived fixture has installed another kind of history.
    static std::shared_ptr<MissingUsageHistory> historyOf(const MonitoredTarget &target)
    {
        return std::dynamic_pointer_cast<MissingUsageHistory>(target.history());
    }

    QVariant stored(const MonitoredTarget &target, const QString &key)
    {
        return app.metadata.get(key, target.configuration());
    }
    // Goes past the totals' own methods, so a test can plant a figure that no poll produced.
    void store(const MonitoredTarget &target, const QString &key, const QVariant &value)
    {
        app.metadata.set(key, value, target.configuration(), false);
    }

    // One poll's raw readings (-1 for a failed read) through the poll's
    // counter rules (64-bit counters, speed unknown, a second apart) into
    // the totals.
    void poll(KTUsageTotals &totals, qint64 in, qint64 out, qint64 inPkts, qint64 outPkts, double scale)
    {
        CounterDeltas d;
        // Tracks are kept by the address of the totals, so each totals object has its own four,
        // unprimed at first.
        auto &tracks = counterTracks[&totals];
        // Time moves on for a failed read too, so the next good reading covers two seconds.
        pollTimeNs += 1000000000ull;
        // One negative value fails the whole reading: no track advances, and the totals are still
        // told of the poll.
        if (in >= 0 && out >= 0 && inPkts >= 0 && outPkts >= 0) {
            d.failed = false;
            // This has to be asked before the loop below, where the tracks take in the reading.
            d.firstReading = !tracks[0].isPrimed();
            const quint64 raw[4] = {quint64(in), quint64(out), quint64(inPkts), quint64(outPkts)};
            d.rawInBytes = raw[0];
            d.rawOutBytes = raw[1];
            d.rawInPackets = raw[2];
            d.rawOutPackets = raw[3];
            std::optional<quint64> *fields[4] = {&d.inBytes, &d.outBytes, &d.inPackets, &d.outPackets};
            for (int i = 0; i < 4; ++i) {
                const CounterTrack::Step step = tracks[i].next(raw[i], pollTimeNs, CounterTrack::Width::Bits64, 0, false);
                // A step that does not count leaves its field empty, which is not the same as a
                // measured change of zero.
                if (step.counted())
                    *fields[i] = step.delta;
            }
        }
        totals.updateTotals(d, scale);
    }

    // Being powers of two, these keep whole multiples such as 5 * GB exact in a double.
    static constexpr double GB = 1024.0 * 1024.0 * 1024.0;
    static constexpr double MB = 1024.0 * 1024.0;

    FakeAppController app;
    QDateTime now;
    std::map<const KTUsageTotals *, std::array<CounterTrack, 4>> counterTracks;
    quint64 pollTimeNs = 0;
};
