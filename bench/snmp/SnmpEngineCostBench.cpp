// CPU per poll of SNMP targets inside the poll engine (a target's whole
// poll on its strand: the GET of one interface's counters and statuses, the
// counter rules, the series) against the same GET through Net-SNMP's single
// session API in a minimal loop with the sessions kept open, side by side
// in one run, at 1, 100 and 1,000 targets, v2c and v3 authPriv (SHA/AES).
// Targets are spread over several loopback agents (250 each) so that no
// agent saturates. Reported: process CPU per poll of each and their ratio.
#include "BenchAgent.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "MonitoredTargetFactory.h"
#include "Snmp.h"
#include "SnmpLibrary.h"
#include "SnmpMonitoredTarget.h"
#include "TargetKeys.h"
#include "TimerLateness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {
constexpr int TargetsPerAgent = 250;
// Polls per target measured; CORVANE_BENCH_CYCLES overrides (longer runs
// are steadier on a busy machine).
const int Cycles = qEnvironmentVariableIsSet("CORVANE_BENCH_CYCLES") ? qEnvironmentVariableIntValue("CORVANE_BENCH_CYCLES")
                                                                     : 20;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<std::unique_ptr<BenchAgent>> &agents()
{
    static std::vector<std::unique_ptr<BenchAgent>> list;
    return list;
}

QString hostFor(int target) { return agents()[size_t(target / TargetsPerAgent)]->host(); }

bool startAgents(int targets)
{
    while (int(agents().size()) * TargetsPerAgent < targets) {
        agents().push_back(std::make_unique<BenchAgent>());
        if (!agents().back()->isRunning())
            return false;
    }
    return true;
}

// What the engine's reading asks on a 64-bit interface: four counters, two
// statuses, the agent's up time and the counter discontinuity time.
std::vector<Snmp::Oid> readingOids()
{
    std::vector<Snmp::Oid> oids;
    for (unsigned long column : {6ul, 10ul, 7ul, 11ul})
        oids.push_back({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, column, 1});
    oids.push_back({1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 1});
    oids.push_back({1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 1});
    oids.push_back({1, 3, 6, 1, 2, 1, 1, 3, 0});
    oids.push_back({1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 19, 1});
    return oids;
}

// A pass phrase turned into a master key with the authentication hash.
void masterKey(const netsnmp_session &settings, const char *passPhrase, u_char *key, size_t *length)
{
    generate_Ku(settings.securityAuthProto, u_int(settings.securityAuthProtoLen),
                reinterpret_cast<const u_char *>(passPhrase), strlen(passPhrase), key, length);
}

void *openLibrarySession(const QString &host, bool v3)
{
    netsnmp_session settings;
    snmp_sess_init(&settings);
    const QByteArray peer = host.toUtf8();
    settings.peername = const_cast<char *>(peer.constData());
    settings.timeout = 2000000;
    settings.retries = 1;
    static char community[] = "public";
    if (!v3) {
        settings.version = SNMP_VERSION_2c;
        settings.community = reinterpret_cast<u_char *>(community);
        settings.community_len = strlen(community);
    } else {
        settings.version = SNMP_VERSION_3;
        settings.securityName = const_cast<char *>(BenchAgent::V3User);
        settings.securityNameLen = strlen(BenchAgent::V3User);
        settings.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
        settings.securityAuthProto = snmp_duplicate_objid(usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN);
        settings.securityAuthProtoLen = USM_AUTH_PROTO_SHA_LEN;
        settings.securityAuthKeyLen = USM_AUTH_KU_LEN;
        masterKey(settings, BenchAgent::V3AuthKey, settings.securityAuthKey, &settings.securityAuthKeyLen);
        settings.securityPrivProto = snmp_duplicate_objid(usmAESPrivProtocol, USM_PRIV_PROTO_AES_LEN);
        settings.securityPrivProtoLen = USM_PRIV_PROTO_AES_LEN;
        settings.securityPrivKeyLen = USM_PRIV_KU_LEN;
        masterKey(settings, BenchAgent::V3PrivKey, settings.securityPrivKey, &settings.securityPrivKeyLen);
    }
    return snmp_sess_open(&settings);
}

// The anchor: one GET per session and cycle, answers read by identifier.
double libraryCpuPerPoll(int targets, bool v3, qint64 &failures)
{
    std::vector<void *> sessions;
    for (int i = 0; i < targets; ++i)
        sessions.push_back(openLibrarySession(hostFor(i), v3));
    const std::vector<Snmp::Oid> oids = readingOids();
    auto cycle = [&] {
        quint64 sum = 0;
        for (void *session : sessions) {
            netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
            for (const Snmp::Oid &name : oids)
                snmp_add_null_var(pdu, name.data(), name.size());
            netsnmp_pdu *response = nullptr;
            if (!session || snmp_sess_synch_response(session, pdu, &response) != STAT_SUCCESS || !response) {
                ++failures;
            } else {
                for (netsnmp_variable_list *v = response->variables; v; v = v->next_variable)
                    for (const Snmp::Oid &name : oids)
                        if (netsnmp_oid_equals(name.data(), name.size(), v->name, v->name_length) == 0
                            && v->type == ASN_COUNTER64)
                            sum += v->val.counter64->low;
            }
            if (response)
                snmp_free_pdu(response);
        }
        benchmark::DoNotOptimize(sum);
    };
    cycle(); // v3: engine discovery and keys, outside the figure
    const double before = processCpuSeconds();
    for (int c = 0; c < Cycles; ++c)
        cycle();
    const double cpu = processCpuSeconds() - before;
    for (void *session : sessions)
        if (session)
            snmp_sess_close(session);
    return cpu / double(targets * Cycles);
}

void drain(const MonitoredTarget::TargetList &targets)
{
    for (const auto &t : targets)
        t->updateQueue().sync([] {});
    QCoreApplication::processEvents();
}

// Ticks every target and waits as the program's event loop does: the main
// thread runs what the polls post for it and sleeps meanwhile; no thread
// waits for a target's queue. The last poll to end stops the loop.
void tickAndWait(const MonitoredTarget::TargetList &targets)
{
    QEventLoop loop;
    std::atomic<qsizetype> left{targets.size()};
    for (const auto &t : targets) {
        t->update();
        t->updateQueue().async([&] {
            if (left.fetch_sub(1) == 1)
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    loop.exec();
}

double engineCpuPerPoll(int targets, bool v3, qint64 &failures)
{
    ConfigurationTargetList configs;
    for (int i = 0; i < targets; ++i) {
        QVariantMap record{{Keys::TargetType, TargetKeys::TypeSnmp}, {Keys::TargetEnabled, true},
                           {Keys::SnmpHostname, hostFor(i)},      {Keys::SnmpTimeout, 2.0},
                           {Keys::InterfaceIndex, 1}};
        if (!v3) {
            record.insert(Keys::SnmpVersion, 1);
            record.insert(Keys::SnmpCommunity, QStringLiteral("public"));
        } else {
            record.insert(Keys::SnmpVersion, 2);
            record.insert(Keys::SnmpV3SecurityLevel, 2);
            record.insert(Keys::SnmpV3AuthProtocol, 1);
            record.insert(Keys::SnmpV3PrivProtocol, 1);
            record.insert(Keys::SnmpV3SecurityName, QLatin1String(BenchAgent::V3User));
            record.insert(Keys::SnmpV3AuthKey, QLatin1String(BenchAgent::V3AuthKey));
            record.insert(Keys::SnmpV3PrivKey, QLatin1String(BenchAgent::V3PrivKey));
        }
        configs.append(ConfigurationTarget::create(record));
    }
    const MonitoredTarget::TargetList list = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);
    for (const auto &t : list)
        t->updateSysInfo();
    drain(list);
    QCoreApplication::processEvents();
    // Two polls prime the counters and decide the counter width.
    for (int i = 0; i < 2; ++i) {
        for (const auto &t : list)
            t->update();
        drain(list);
    }
    const double before = processCpuSeconds();
    for (int c = 0; c < Cycles; ++c) {
        tickAndWait(list);
    }
    const double cpu = processCpuSeconds() - before;
    for (const auto &t : list)
        failures += t->hasError() ? 1 : 0;
    return cpu / double(targets * Cycles);
}

void BM_SnmpPollCpuEngineAgainstLibrary(benchmark::State &state)
{
    const int targets = int(state.range(0));
    const bool v3 = state.range(1) != 0;
    if (!startAgents(targets)) {
        state.SkipWithError("an agent (snmpd) did not start");
        return;
    }
    SnmpMonitoredTarget::registerKind();
    SnmpLibrary::ensureInitialised(); // the anchor's v3 sessions need the library's security modules
    // The pool's size as the "PollWorkerThreads" setting would make it.
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_WORKERS"))
        DispatchQueue::setWorkerCount(qEnvironmentVariableIntValue("CORVANE_BENCH_WORKERS"));
    double library = 0, engine = 0;
    qint64 libraryFailures = 0, engineFailures = 0;
    for (auto _ : state) {
        library = libraryCpuPerPoll(targets, v3, libraryFailures);
        engine = engineCpuPerPoll(targets, v3, engineFailures);
    }
    state.counters["library_cpu_us"] = library * 1e6;
    state.counters["engine_cpu_us"] = engine * 1e6;
    state.counters["ratio"] = library > 0 ? engine / library : 0;
    state.counters["failures"] = double(libraryFailures + engineFailures);
    state.counters["threads"] = DispatchQueue::runningWorkerThreads();
    MonitoredTargetFactory::unregisterKind(TargetKeys::TypeSnmp);
}
BENCHMARK(BM_SnmpPollCpuEngineAgainstLibrary)
    ->ArgNames({"targets", "v3"})
    ->ArgsProduct({{1, 100, 1000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

namespace {
// The main thread's event loop (a 1 ms timer's lateness) while 200 targets
// are reloaded, ten of them on an agent that is frozen (SIGSTOP) with their
// polls waiting on it: every target re-configured, then all deleted and
// built again, as a preferences change does.
void BM_MainThreadLatencyWhileReloadingWithAFrozenAgent(benchmark::State &state)
{
    BenchAgent healthy, frozen;
    if (!healthy.isRunning() || !frozen.isRunning()) {
        state.SkipWithError("an agent (snmpd) did not start");
        return;
    }
    SnmpMonitoredTarget::registerKind();
    auto configs = [&] {
        ConfigurationTargetList list;
        for (int i = 0; i < 200; ++i)
            list.append(ConfigurationTarget::create({{Keys::TargetType, TargetKeys::TypeSnmp},
                                                     {Keys::TargetEnabled, true},
                                                     {Keys::SnmpHostname, i < 10 ? frozen.host() : healthy.host()},
                                                     {Keys::SnmpCommunity, QStringLiteral("public")},
                                                     {Keys::SnmpVersion, 1},
                                                     {Keys::SnmpTimeout, 2.0},
                                                     {Keys::InterfaceIndex, 1}}));
        return list;
    };
    MonitoredTarget::TargetList targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs(), nullptr);
    for (const auto &t : targets)
        t->updateSysInfo();
    drain(targets);
    frozen.freeze();
    for (const auto &t : targets)
        t->update();
    TimerLateness lateness;
    lateness.start();
    for (auto _ : state) {
        for (const auto &t : targets)
            t->setConfiguration(t->configuration());
        QCoreApplication::processEvents();
        targets.clear();
        QCoreApplication::processEvents();
        targets = MonitoredTargetFactory::initialiseMonitoredTargets(configs(), nullptr);
        for (const auto &t : targets)
            t->update();
        QElapsedTimer spin;
        spin.start();
        while (spin.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    lateness.stop();
    state.counters["lateness_p99_ms"] = lateness.percentileMs(0.99);
    state.counters["lateness_max_ms"] = lateness.maximumMs();
    state.counters["timer_rounds"] = double(lateness.samples());
    state.counters["threads"] = DispatchQueue::runningWorkerThreads();
    frozen.thaw();
    targets.clear();
    MonitoredTargetFactory::unregisterKind(TargetKeys::TypeSnmp);
}
BENCHMARK(BM_MainThreadLatencyWhileReloadingWithAFrozenAgent)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
