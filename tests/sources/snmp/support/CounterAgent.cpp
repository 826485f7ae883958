/*
 * Serves one interface row over SNMP from a map of objects, which it also writes as text to a
 * state file whose path is passed to the subagent process. Starting fills the map, writes the
 * file, brings up the master and then the subagent, in that order, because the subagent gets the
 * master's socket and the state file as arguments. Later changes update the map and rewrite the
 * whole file. Each number is kept as a start value, a rate and a start time, so growth needs no
 * further writes and the expected value can be worked out here with the same fields.
 */
#include "CounterAgent.h"

#include "LogCapture.h"
#include "MonotonicClock.h"
#include "Snmp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <cmath>
#include <time.h>

namespace {
// Nanoseconds on the system's monotonic clock, which processes share, so a start time stored here
// also means something to the subagent. Seconds are widened before multiplying: 5 s and 20 ns give
// 5000000020.
qint64 monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The names that the map of objects may use. %1 stands for the row's index; sysUpTime is a scalar
// and ends in .0 instead.
const QMap<QString, QString> &oidsByName()
{
    static const QMap<QString, QString> oids{
        {QStringLiteral("sysUpTime"), QStringLiteral(".1.3.6.1.2.1.1.3.0")},
        {QStringLiteral("ifDescr"), QStringLiteral(".1.3.6.1.2.1.2.2.1.2.%1")},
        {QStringLiteral("ifType"), QStringLiteral(".1.3.6.1.2.1.2.2.1.3.%1")},
        {QStringLiteral("ifMtu"), QStringLiteral(".1.3.6.1.2.1.2.2.1.4.%1")},
        {QStringLiteral("ifSpeed"), QStringLiteral(".1.3.6.1.2.1.2.2.1.5.%1")},
        {QStringLiteral("ifAdminStatus"), QStringLiteral(".1.3.6.1.2.1.2.2.1.7.%1")},
        {QStringLiteral("ifOperStatus"), QStringLiteral(".1.3.6.1.2.1.2.2.1.8.%1")},
        {QStringLiteral("ifInOctets"), QStringLiteral(".1.3.6.1.2.1.2.2.1.10.%1")},
        {QStringLiteral("ifInUcastPkts"), QStringLiteral(".1.3.6.1.2.1.2.2.1.11.%1")},
        {QStringLiteral("ifOutOctets"), QStringLiteral(".1.3.6.1.2.1.2.2.1.16.%1")},
        {QStringLiteral("ifOutUcastPkts"), QStringLiteral(".1.3.6.1.2.1.2.2.1.17.%1")},
        {QStringLiteral("ifName"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.1.%1")},
        {QStringLiteral("ifHCInOctets"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.6.%1")},
        {QStringLiteral("ifHCInUcastPkts"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.7.%1")},
        {QStringLiteral("ifHCOutOctets"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.10.%1")},
        {QStringLiteral("ifHCOutUcastPkts"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.11.%1")},
        {QStringLiteral("ifHighSpeed"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.15.%1")},
        {QStringLiteral("ifCounterDiscontinuityTime"), QStringLiteral(".1.3.6.1.2.1.31.1.1.1.19.%1")},
    };
    return oids;
}
} // namespace

CounterAgent::CounterAgent() = default;

CounterAgent::~CounterAgent() { stop(); }

// ifInOctets gives .1.3.6.1.2.1.2.2.1.10.7001. A pattern without %1 is returned as it is, since
// arg() would warn about the missing place marker. A name that isn't in the table gives an empty
// string.
QString CounterAgent::numericOid(const QString &name)
{
    const QString pattern = oidsByName().value(name);
    return pattern.contains(QStringLiteral("%1")) ? pattern.arg(Index) : pattern;
}

QString CounterAgent::host() const { return master.host(); }

bool CounterAgent::start(quint64 inOctets, quint64 outOctets, double inRate, double outRate)
{
    // The random part gives each instance its own socket, state file and log.
    folder = TestSupport::tempPath(QStringLiteral("agentx-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder);
    socketPath = folder + QStringLiteral("/agentx");
    statePath = folder + QStringLiteral("/state");
    configuration = SnmpTestAgent::standardConfiguration() + QStringLiteral("master agentx\nagentXSocket unix:%1\n"
                                                                            "agentXTimeout 5\n")
                                                                 .arg(socketPath);
    const qint64 now = monotonicNow();
    const auto text = [](const QString &value) { return Object{QStringLiteral("str"), 0, 0, 0, value}; };
    const auto number = [now](const QString &type, quint64 value, double rate = 0) {
        return Object{type, value, rate, now, {}};
    };
    objects.clear();
    // Ticks are hundredths of a second, so a rate of 100 is real time and 100000 means the agent
    // appears to have been up for 1000 seconds.
    objects.insert(QStringLiteral("sysUpTime"), number(QStringLiteral("ticks"), 100000, 100));
    objects.insert(QStringLiteral("ifDescr"), text(QStringLiteral("counter0")));
    objects.insert(QStringLiteral("ifName"), text(QStringLiteral("counter0")));
    objects.insert(QStringLiteral("ifType"), number(QStringLiteral("int"), 6));
    objects.insert(QStringLiteral("ifMtu"), number(QStringLiteral("int"), 1500));
    objects.insert(QStringLiteral("ifSpeed"), number(QStringLiteral("gauge"), 1000000000));
    objects.insert(QStringLiteral("ifHighSpeed"), number(QStringLiteral("gauge"), 1000));
    objects.insert(QStringLiteral("ifAdminStatus"), number(QStringLiteral("int"), 1));
    objects.insert(QStringLiteral("ifOperStatus"), number(QStringLiteral("int"), 1));
    objects.insert(QStringLiteral("ifCounterDiscontinuityTime"), number(QStringLiteral("ticks"), 0));
    objects.insert(QStringLiteral("ifInUcastPkts"), number(QStringLiteral("c32"), 1000, 10));
    objects.insert(QStringLiteral("ifOutUcastPkts"), number(QStringLiteral("c32"), 2000, 10));
    objects.insert(QStringLiteral("ifHCInUcastPkts"), number(QStringLiteral("c64"), 1000, 10));
    objects.insert(QStringLiteral("ifHCOutUcastPkts"), number(QStringLiteral("c64"), 2000, 10));
    objects.insert(QStringLiteral("ifInOctets"), number(QStringLiteral("c32"), 0));
    objects.insert(QStringLiteral("ifOutOctets"), number(QStringLiteral("c32"), 0));
    objects.insert(QStringLiteral("ifHCInOctets"), number(QStringLiteral("c64"), 0));
    objects.insert(QStringLiteral("ifHCOutOctets"), number(QStringLiteral("c64"), 0));
    // Replaces the four zero octet counters above and writes the state file, which has to exist
    // before the subagent starts.
    setOctets(inOctets, outOctets, inRate, outRate);
    if (!master.start(configuration))
        return false;
    return startSubagent();
}

// Waits in two stages: for the word in the subagent's log, then for the row to be readable through
// the master. The second decides the result, so running out of time in the first is not yet a
// failure.
bool CounterAgent::startSubagent()
{
    subagent = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SNMPCONFPATH"), folder);
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder);
    environment.insert(QStringLiteral("MIBS"), QString());
    subagent->setProcessEnvironment(environment);
    subagent->setProcessChannelMode(QProcess::MergedChannels);
    // The file is truncated on opening, so after a restart the word from an earlier run can't end
    // the wait below.
    subagent->setStandardOutputFile(folder + QStringLiteral("/subagent.log"));
    subagent->start(QStringLiteral(CORVANE_COUNTER_SUBAGENT), {socketPath, statePath});
    if (!subagent->waitForStarted(5000))
        return false;
    // Ready once the subagent has registered every object and the master
    // answers for the row.
    QElapsedTimer registering;
    registering.start();
    while (registering.elapsed() < 10000) {
        QFile log(folder + QStringLiteral("/subagent.log"));
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("serving"))
            break;
        if (subagent->state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    Snmp probe;
    probe.initWithSnmpVersion(Snmp::V2c, host(), QStringLiteral("public"), 0, 0, 0, {}, {}, {}, 0.3f);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (probe.initialseSnmpSession()) {
            // The text itself is compared, so an answer without the row doesn't count. A test that
            // changes ifDescr before restarting the master would keep this from succeeding.
            const auto records = probe.get({QStringLiteral("IF-MIB::ifDescr.%1").arg(Index)}, false);
            if (records && !records->isEmpty()
                && records->first().value(QStringLiteral("oidValue")).toString() == QStringLiteral("counter0"))
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// Values carry on because the map and the state file are left alone and start times are absolute:
// a counter growing by 1000 a second is 2000 higher after a two-second restart.
bool CounterAgent::restartMaster()
{
    master.stop();
    // The port is read after the stop, so it must outlive it; clients then find the agent at the
    // same address.
    if (!master.start(configuration, {QStringLiteral("udp:127.0.0.1:%1").arg(master.port())}))
        return false;
    if (subagent) {
        subagent->terminate();
        subagent->waitForFinished(3000);
    }
    return startSubagent();
}

// The subagent goes first, with three seconds to end by itself before it is killed. Without a
// subagent that part is skipped, so the destructor can follow an explicit stop.
void CounterAgent::stop()
{
    if (subagent) {
        subagent->terminate();
        if (!subagent->waitForFinished(3000))
            subagent->kill();
        subagent.reset();
    }
    master.stop();
}

void CounterAgent::set(const QString &name, const Object &object)
{
    // A start time given by the caller is kept: one 10 seconds in the past with a rate of 100
    // makes the object 1000 higher already.
    Object stored = object;
    if (stored.t0 == 0)
        stored.t0 = monotonicNow();
    objects.insert(name, stored);
    writeState();
}

// One start time and one write for all four keep the two widths in step: 4294967396 is stored as
// 100 in 32 bits and unchanged in 64.
void CounterAgent::setOctets(quint64 in, quint64 out, double inRate, double outRate)
{
    const qint64 now = monotonicNow();
    objects.insert(QStringLiteral("ifInOctets"), Object{QStringLiteral("c32"), in & 0xffffffffULL, inRate, now, {}});
    objects.insert(QStringLiteral("ifOutOctets"), Object{QStringLiteral("c32"), out & 0xffffffffULL, outRate, now, {}});
    objects.insert(QStringLiteral("ifHCInOctets"), Object{QStringLiteral("c64"), in, inRate, now, {}});
    objects.insert(QStringLiteral("ifHCOutOctets"), Object{QStringLiteral("c64"), out, outRate, now, {}});
    writeState();
}

quint64 CounterAgent::valueNow(const QString &name) const
{
    const Object o = objects.value(name);
    const double grown = std::floor(o.ratePerSecond * double(monotonicNow() - o.t0) / 1e9);
    // Going through a signed integer lets a negative rate count down. With 4294967290 and 10
    // grown, the sum 4294967300 is cut to 4 for a 32-bit type; a c64 wraps by itself in the
    // unsigned addition.
    quint64 value = o.value + quint64(qint64(grown));
    if (o.type == QStringLiteral("c32") || o.type == QStringLiteral("ticks") || o.type == QStringLiteral("gauge"))
        value &= 0xffffffffULL;
    return value;
}

void CounterAgent::writeState()
{
    // There is no path until start() sets one, and start() also clears the map, so objects set
    // earlier are dropped.
    if (statePath.isEmpty())
        return;
    QString text;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const Object &o = it.value();
        // Text takes the rest of its line, so it must not contain a line break. Numbers are
        // written as type, value, rate and start time.
        if (o.type == QStringLiteral("str"))
            text += QStringLiteral("%1 str %2\n").arg(numericOid(it.key()), o.text);
        else
            text += QStringLiteral("%1 %2 %3 %4 %5\n")
                        .arg(numericOid(it.key()), o.type, QString::number(o.value),
                             QString::number(o.ratePerSecond, 'f', 6), QString::number(o.t0));
    }
    // The new content replaces the old file only on commit, so a reader never meets a half-written
    // state.
    QSaveFile file(statePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}
