/*
 * Starts the program with its home and XDG folders redirected, either directly or through a
 * wrapper that puts it in a network namespace, and collects what it prints. The waiting and
 * counting methods go through lines(), which moves newly arrived output into one growing text, so
 * they search the whole log since the start and not just what is new. Ending the process also
 * gathers its last output, which stays readable afterwards.
 */
#include "AppProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>

AppProcess::AppProcess(Options options) : options_(std::move(options))
{
    for (const char *dir : {"home", "config", "data", "runtime"})
        QDir().mkpath(options_.home + QLatin1Char('/') + QLatin1String(dir));
    // The XDG base directory specification requires the runtime folder to be accessible to its
    // owner alone (mode 0700).
    QFile::setPermissions(options_.home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

AppProcess::~AppProcess() { kill(); }

QString AppProcess::settingsPath() const
{
    return options_.home + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist");
}

QString AppProcess::dataDir() const { return options_.home + QStringLiteral("/data/Corvane"); }

bool AppProcess::start(int timeoutMs)
{
    QProcessEnvironment env = options_.hasEnvironment ? options_.environment : QProcessEnvironment::systemEnvironment();
    // A supplied environment keeps its own display platform; only the inherited one is forced to
    // offscreen. The folder variables below replace those of either.
    if (!options_.hasEnvironment)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), options_.home + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), options_.home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), options_.home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), options_.home + QStringLiteral("/runtime"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);

    QStringList args = options_.arguments;
    if (!args.contains(QStringLiteral("--log-to-stderr")))
        args.prepend(QStringLiteral("--log-to-stderr"));
    // A named namespace takes precedence over privateNetwork. When no form of unshare works, start
    // fails without launching anything, rather than running the program on the real network.
    if (options_.netns.isEmpty() && options_.privateNetwork) {
        const QStringList prefix = privateNetworkPrefix();
        if (prefix.isEmpty())
            return false;
        // Loopback is down in a new network namespace, so the shell brings it up first and ignores
        // a failure. The second sh only fills $0; the binary becomes $1, so that "$@" holds the
        // program and its arguments.
        process_.start(QStringLiteral("unshare"),
                       prefix + QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                                            QStringLiteral("ip link set lo up 2>/dev/null; exec \"$@\""),
                                            QStringLiteral("sh"), options_.binary} +
                           args);
    } else if (options_.netns.isEmpty()) {
        process_.start(options_.binary, args);
    } else {
        // "ip netns exec" execs the program, so the child is the program itself.
        process_.start(QStringLiteral("ip"),
                       QStringList{QStringLiteral("netns"), QStringLiteral("exec"), options_.netns, options_.binary} + args);
    }
    // Through a wrapper, this confirms that unshare or ip has started, not yet the program behind
    // it.
    return process_.waitForStarted(timeoutMs);
}

QStringList AppProcess::lines()
{
    // Text that arrived without its newline shows up as a shorter last line until the rest is
    // read. Blank lines are dropped.
    output_ += QString::fromUtf8(process_.readAll());
    return output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString AppProcess::logTail(int count)
{
    const QStringList all = lines();
    return all.mid(qMax(0, int(all.size()) - count)).join(QLatin1Char('\n'));
}

bool AppProcess::waitForLine(const QString &line, int timeoutMs, bool contains)
{
    auto found = [&] {
        const QStringList all = lines();
        if (!contains)
            return all.contains(line);
        for (const QString &each : all)
            if (each.contains(line))
                return true;
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (found())
            return true;
        // Output may have arrived between the check above and the exit, so the log is searched
        // once more. Without this exit a dead process would be waited on until the timeout.
        if (process_.state() == QProcess::NotRunning)
            return found();
        process_.waitForReadyRead(100);
    }
    return found();
}

int AppProcess::count(const QString &line) { return int(lines().count(line)); }

// Handling events lets objects of the test that live in this thread respond while it waits. The
// condition is tested once more after an exit or timeout, as it may have become true during the
// last wait.
bool AppProcess::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        lines();
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (!isRunning())
            return condition();
        process_.waitForReadyRead(200);
    }
    return condition();
}

QStringList AppProcess::privateNetworkPrefix()
{
    // Probed once per test process by running true in a new namespace. Plain -n needs privileges;
    // -rn adds a user namespace in which the caller is mapped to root.
    static const QStringList prefix = [] {
        for (const QStringList &candidate : {QStringList{QStringLiteral("-n")}, QStringList{QStringLiteral("-rn")}}) {
            QProcess probe;
            probe.start(QStringLiteral("unshare"), candidate + QStringList{QStringLiteral("true")});
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return QStringList();
    }();
    return prefix;
}

// unshare and sh both exec: the child is the program itself.
qint64 AppProcess::pid() { return process_.processId(); }

// A process that isn't running gives 0 and no signal. One that outlasts the timeout is killed and
// gives -1, so callers can tell a slow end from a forced one.
qint64 AppProcess::terminate(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return 0;
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid()), SIGTERM);
    if (!process_.waitForFinished(timeoutMs)) {
        kill();
        return -1;
    }
    lines();
    return clock.elapsed();
}

void AppProcess::kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Runs for a process that had already ended too, so its last lines are kept.
    lines();
}
