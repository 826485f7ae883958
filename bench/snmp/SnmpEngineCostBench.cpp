// CPU per poll of SNMP targets inside the poll engine (a target's whole
// poll on its strand: the GET of one interface's counters and statuses, the
// counter rules, the series) against the same GET through Net-SNMP's single
// session API in a minimal loop with the sessions kept open, side by side
// in one run, at 1, 100 and 1,000 targets, v2c and v3 authPriv (SHA/AES).
// Targets are spread over several loopback agents (250 each) so that no
// agent saturates. Reported: process CPU per poll of each and their ratio,
// per round and as the median of the rounds.
#include "BenchAgent.h"
#include "ProcessCpu.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "MonitoredTargetFactory.h"
#include "Snmp.h"
#include "SnmpLibrary.h"
#include "SnmpMonitoredTarget.h"
#include "TargetKeys.h"
#include "TimerLateness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int TargetsPerAgent = 250;
// Polls per target measured; CORVANE_BENCH_CYCLES overrides (longer runs
// are steadier on a busy machine).
const int Cycles = qEnvironmentVariableIsSet("CORVANE_BENCH_CYCLES") ? qEnvironmentVariableIntValue("CORVANE_BENCH_CYCLES")
                                                                     : 20;

// Context switches (voluntary and forced) so far of every thread of this
// process and of its main thread: each is a thread that slept and was
// woken, or was put aside.
struct Switches {
    double all = 0;
    double main = 0;
    std::map<QString, double> perThread;
};
// Threads that were switched in between two readings: those that ran.
int threadsThatRan(const Switches &before, const Switches &after)
{
    int count = 0;
    for (const auto &[task, n] : after.perThread) {
        const auto was = before.perThread.find(task);
        if (was == before.perThread.end() || was->second != n)
            ++count;
    }
    return count;
}
Switches contextSwitches()
{
    Switches count;
    const QString self = QString::number(QCoreApplication::applicationPid());
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
                const double n = line.mid(line.indexOf(':') + 1).trimmed().toDouble();
                count.all += n;
                count.perThread[task] += n;
                if (task == self)
                    count.main += n;
            }
    }
    return count;
}

// CPU seconds and context switches (all threads, the main thread's) of
// some cycles of polls; per poll once divided.
struct PollCost {
    double cpu = 0;
    double switches = 0;
    double mainSwitches = 0;
    double polls = 0;
    double threadsRan = 0; // summed over the cycles
    int cycles = 0;
    void add(size_t count, const std::function<void()> &cycle)
    {
        // The switches are read outside the CPU figure (reading costs).
        const Switches before = contextSwitches();
        const double cpuBefore = ProcessCpu::ownSeconds();
        cycle();
        cpu += ProcessCpu::ownSeconds() - cpuBefore;
        const Switches after = contextSwitches();
        switches += after.all - before.all;
        mainSwitches += after.main - before.main;
        threadsRan += threadsThatRan(before, after);
        ++cycles;
        polls += double(count);
    }
    PollCost perPoll() const
    {
        return polls > 0 ? PollCost{cpu / polls, switches / polls, mainSwitches / polls, 1, cycles ? threadsRan / cycles : 0, 1}
                         : PollCost{};
    }
};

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
class LibraryLoop
{
public:
    LibraryLoop(int targets, bool v3) : oids(readingOids())
    {
        for (int i = 0; i < targets; ++i)
            sessions.push_back(openLibrarySession(hostFor(i), v3));
        cycle(); // v3: engine discovery and keys, outside the figure
    }
    ~LibraryLoop()
    {
        for (void *session : sessions)
            if (session)
                snmp_sess_close(session);
    }

    size_t polls() const { return sessions.size(); }
    std::atomic<qint64> failures{0};

    void cycle() { cycleOver(0, sessions.size()); }

    // The same cycle split over some threads, each with its share of the
    // sessions, all at once: what the same library calls cost when that
    // many round trips run side by side (not the anchor; a diagnostic).
    void cycleOnThreads(int threads)
    {
        std::vector<std::thread> running;
        const size_t share = (sessions.size() + size_t(threads) - 1) / size_t(threads);
        for (size_t from = 0; from < sessions.size(); from += share)
            running.emplace_back([this, from, share] { cycleOver(from, std::min(sessions.size(), from + share)); });
        for (std::thread &thread : running)
            thread.join();
    }

private:
    void cycleOver(size_t from, size_t to)
    {
        quint64 sum = 0;
        for (size_t i = from; i < to; ++i) {
            void *session = sessions[i];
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
    }

    std::vector<void *> sessions;
    const std::vector<Snmp::Oid> oids;
};

void drain(const MonitoredTarget::TargetList &targets)
{
    for (const auto &t : targets)
        t->updateQueue().sync([] {});
    QCoreApplication::processEvents();
}

// Ticks every target and waits as the program's event loop does: the tick's
// polls go to the pool as one batch, as the program's poll tick hands them
// over; the main thread runs what the polls post for it and sleeps
// meanwhile; no thread waits for a target's queue. The last poll to end
// stops the loop.
void tickAndWait(const MonitoredTarget::TargetList &targets)
{
    QEventLoop loop;
    std::atomic<qsizetype> left{targets.size()};
    {
        const DispatchQueue::SubmissionBatch batch;
        for (const auto &t : targets) {
            t->update();
            t->updateQueue().async([&] {
                // After what the polls queued for the main thread before it.
                if (left.fetch_sub(1) == 1)
                    DispatchQueue::mainAsync([&loop] { loop.quit(); });
            });
        }
    }
    loop.exec();
}

class EngineLoop
{
public:
    EngineLoop(int targets, bool v3)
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
        list = MonitoredTargetFactory::initialiseMonitoredTargets(configs, nullptr);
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
    }
    ~EngineLoop()
    {
        drain(list);
        list.clear();
        QCoreApplication::processEvents();
    }

    size_t polls() const { return size_t(list.size()); }
    void cycle() { tickAndWait(list); }
    qint64 failures() const
    {
        qint64 count = 0;
        for (const auto &t : list)
            count += t->hasError() ? 1 : 0;
        return count;
    }

private:
    MonitoredTarget::TargetList list;
};

// Rounds of both sides: a round alternates one cycle (every target polled
// once) of each side, the order alternating, so that both sides see the
// same load of the machine. Each round's ratio is printed, the counters
// hold the medians. CORVANE_BENCH_ROUNDS
// sets the number of rounds; CORVANE_BENCH_SIDE=engine or library runs one
// side alone (for a profiler).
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
    const int rounds = qEnvironmentVariableIsSet("CORVANE_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("CORVANE_BENCH_ROUNDS"))
        : 5;
    const QByteArray side = qgetenv("CORVANE_BENCH_SIDE");
    const bool runLibrary = side != "engine", runEngine = side != "library";
    std::vector<double> library, engine, ratios, librarySwitches, engineSwitches, sideBySide;
    qint64 failures = 0;
    for (auto _ : state) {
        std::unique_ptr<LibraryLoop> anchor = runLibrary ? std::make_unique<LibraryLoop>(targets, v3) : nullptr;
        std::unique_ptr<EngineLoop> polls = runEngine ? std::make_unique<EngineLoop>(targets, v3) : nullptr;
        for (int round = 0; round < rounds; ++round) {
            PollCost librarySum, engineSum, sideBySideSum;
            for (int c = 0; c < Cycles; ++c) {
                const auto libraryCycle = [&] {
                    if (anchor) {
                        librarySum.add(anchor->polls(), [&] { anchor->cycle(); });
                        // The diagnostic once a round: every cycle of it would
                        // double the agents' load between the sides' cycles.
                        if (c == 0)
                            sideBySideSum.add(anchor->polls(),
                                              [&] { anchor->cycleOnThreads(DispatchQueue::workerCount()); });
                    }
                };
                const auto engineCycle = [&] {
                    if (polls)
                        engineSum.add(polls->polls(), [&] { polls->cycle(); });
                };
                if ((round + c) % 2 == 0) {
                    libraryCycle();
                    engineCycle();
                } else {
                    engineCycle();
                    libraryCycle();
                }
            }
            const PollCost l = librarySum.perPoll(), e = engineSum.perPoll(), side = sideBySideSum.perPoll();
            sideBySide.push_back(side.cpu * 1e6);
            library.push_back(l.cpu * 1e6);
            engine.push_back(e.cpu * 1e6);
            ratios.push_back(l.cpu > 0 ? e.cpu / l.cpu : 0);
            librarySwitches.push_back(l.switches);
            engineSwitches.push_back(e.switches);
            std::fprintf(stderr,
                         "targets %d v%s round %d: engine %.1f us (%.2f switches, %.2f on the main thread, "
                         "%.1f threads ran a cycle), library %.1f us (%.2f switches), ratio %.2f; library on %d "
                         "threads side by side %.1f us\n",
                         targets, v3 ? "3" : "2c", round + 1, e.cpu * 1e6, e.switches, e.mainSwitches, e.threadsRan,
                         l.cpu * 1e6,
                         l.switches, ratios.back(), DispatchQueue::workerCount(), side.cpu * 1e6);
        }
        failures += (anchor ? anchor->failures.load() : 0) + (polls ? polls->failures() : 0);
    }
    state.counters["library_cpu_us"] = ProcessCpu::median(library);
    state.counters["engine_cpu_us"] = ProcessCpu::median(engine);
    state.counters["ratio"] = ProcessCpu::median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["library_side_by_side_cpu_us"] = ProcessCpu::median(sideBySide);
    state.counters["engine_switches"] = ProcessCpu::median(engineSwitches);
    state.counters["library_switches"] = ProcessCpu::median(librarySwitches);
    state.counters["failures"] = double(failures);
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
