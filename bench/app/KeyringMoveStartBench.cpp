// How long the program takes to start monitoring when an older settings file
// holds many SNMPv3 targets with their secrets in the clear (three each), and
// how long the move of those secrets to the keychain then takes, and how long
// the next start takes once the keychain holds them (the records no longer
// do), against the start with the same targets holding no secrets anywhere
// (the anchor), in one run.
//
//   run-isolated.sh keyring_move_start_bench PROGRAM [TARGETS] [WAIT_SECONDS] [ROUNDS]
//
// Run it through tests/support/run-isolated.sh: that gives a throw-away
// session bus and keyring. The program runs offscreen inside a network
// namespace of its own (unshare -n), so its polls reach nothing but its own
// loopback.
#include "ProcessCpu.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {
struct Run {
    double startSeconds = -1; // to "monitoring started"
    double movedSeconds = -1; // to the end of the move, when there was one
    bool fileClear = false;   // the settings file holds none of the secrets afterwards
    double keyringCpu = -1;   // CPU seconds of this session's keyring daemon over the run
};

// CPU seconds of the gnome-keyring daemons serving this session's bus.
double keyringDaemonSeconds()
{
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    double total = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("gnome-keyring") || !env.open(QIODevice::ReadOnly)
            || !env.readAll().split('\0').contains(bus))
            continue;
        total += std::max(0.0, ProcessCpu::secondsOf(pid.toLong()));
    }
    return total;
}

// A settings folder with COUNT SNMPv3 targets, their secrets in the clear
// or absent.
struct Home {
    QTemporaryDir dir;
    QString settings;
    QStringList secrets;
    int count = 0;
    bool ready = false; // the settings file is written

    Home(int targetCount, bool withSecrets) : count(targetCount)
    {
        for (const char *sub : {"home", "config/Corvane", "data", "runtime"})
            QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVariantList targets;
        for (int i = 0; i < count; ++i) {
            QVariantMap record{{QStringLiteral("TargetType"), QStringLiteral("snmp")},
                               {QStringLiteral("TargetDescription"), QStringLiteral("Router %1").arg(i)},
                               {QStringLiteral("TargetUuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                               {QStringLiteral("SnmpHostname"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("SnmpVersion"), qint64(3)}};
            if (withSecrets)
                for (const char *key : {"SnmpCommunity", "SnmpV3AuthKey", "SnmpV3PrivKey"}) {
                    const QString secret = QStringLiteral("%1-%2-%3").arg(QLatin1String(key)).arg(i).arg(tag);
                    record.insert(QLatin1String(key), secret);
                    secrets << secret;
                }
            targets << record;
        }
        settings = dir.path() + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist");
        ready = dir.isValid()
                && PropertyList::writeFileAtomically(settings,
                                                     QVariantMap{{QStringLiteral("HasSetPreferences"), true},
                                                                 {QStringLiteral("ConfigurationTargets"), targets}});
        if (!ready)
            std::fprintf(stderr, "the settings file %s could not be written\n", qPrintable(settings));
    }
};

// Starts the program on the folder; waits for "monitoring started" and, when
// the file holds clear secrets, for the end of their move.
Run launch(const QString &program, Home &home, bool expectMove, int waitSeconds)
{
    Run run;
    if (!home.ready)
        return run; // nothing measured: the figures stay negative
    const int count = home.count;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.dir.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double keyringBefore = keyringDaemonSeconds();
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                              QStringLiteral("ip link set lo up 2>/dev/null; exec \"$@\""),
                                              QStringLiteral("sh"), program, QStringLiteral("--log-to-stderr")});
    const QByteArray started = "Corvane: monitoring started";
    const QByteArray moved = QStringLiteral("Configuration: %1 of %1 secret(s) moved").arg(3 * count).toUtf8();
    QByteArray output;
    while (clock.elapsed() < qint64(waitSeconds) * 1000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAll();
        if (run.startSeconds < 0 && output.contains(started)) {
            run.startSeconds = clock.elapsed() / 1000.0;
            if (!expectMove)
                break;
        }
        if (expectMove && output.contains(moved)) {
            run.movedSeconds = clock.elapsed() / 1000.0;
            break;
        }
    }
    run.keyringCpu = keyringDaemonSeconds() - keyringBefore;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    QFile file(home.settings);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray stored = file.readAll();
        run.fileClear = std::none_of(home.secrets.begin(), home.secrets.end(),
                                     [&](const QString &s) { return stored.contains(s.toUtf8()); });
    }
    if (run.startSeconds < 0)
        std::fprintf(stderr, "no start seen; the program said:\n%s\n", output.right(4000).constData());
    return run;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
        std::fprintf(stderr, "usage: run-isolated.sh %s PROGRAM [TARGETS] [WAIT_SECONDS] [ROUNDS] (needs a session bus with a keyring)\n", argv[0]);
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int waitSeconds = argc > 3 ? std::max(10, std::atoi(argv[3])) : 900; // for the end of the move
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    {
        Home warm(count, false);
        launch(program, warm, false, waitSeconds); // warms the file cache: the first start loads every library
    }
    std::printf("%d SNMPv3 targets, %d secrets, %d round(s)\n\n"
                "| round | anchor: no secrets anywhere | secrets in the clear: start | end of the move | file clear "
                "| keyring daemon CPU to the end of the move | next start, secrets in the keychain | clear start / anchor "
                "| next start / anchor |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                count, 3 * count, rounds);
    std::vector<double> clearRatios, nextRatios, moves;
    bool allClear = true;
    for (int round = 1; round <= rounds; ++round) {
        Home plain(count, false);
        Home older(count, true);
        const Run anchor = launch(program, plain, false, waitSeconds);
        const Run clear = launch(program, older, true, waitSeconds);
        const Run next = clear.movedSeconds > 0 ? launch(program, older, false, waitSeconds) : Run{};
        allClear = allClear && clear.fileClear && clear.startSeconds > 0;
        const QString moveTime = clear.movedSeconds > 0 ? QStringLiteral("%1 s").arg(clear.movedSeconds, 0, 'f', 2)
                                                        : QStringLiteral("not done in %1 s").arg(waitSeconds);
        const double clearRatio = anchor.startSeconds > 0 ? clear.startSeconds / anchor.startSeconds : -1;
        const double nextRatio = anchor.startSeconds > 0 && next.startSeconds > 0 ? next.startSeconds / anchor.startSeconds : -1;
        std::printf("| %d | %.2f s | %.2f s | %s | %s | %.2f s | %.2f s | %.2f | %.2f |\n", round, anchor.startSeconds,
                    clear.startSeconds, qPrintable(moveTime), clear.fileClear ? "yes" : "no", clear.keyringCpu,
                    next.startSeconds, clearRatio, nextRatio);
        std::fflush(stdout);
        clearRatios.push_back(clearRatio);
        nextRatios.push_back(nextRatio);
        moves.push_back(clear.movedSeconds);
    }
    using ProcessCpu::median;
    std::printf("\nmedian: clear start / anchor %.2f, next start / anchor %.2f, end of the move %.2f s\n",
                median(clearRatios), median(nextRatios), median(moves));
    return allClear ? 0 : 1;
}
