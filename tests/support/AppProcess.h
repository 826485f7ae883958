#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

// The real Corvane binary as a child of the test, in a home of the test's
// (HOME and XDG folders below `home`), logging to standard error, optionally
// inside a network namespace the test made ("ip netns exec"). Its log lines
// are collected as they come.
class AppProcess
{
public:
    struct Options
    {
        QString binary;
        // Folder holding home/, config/, data/, runtime/ (made when missing).
        QString home;
        // Environment to start from (a DesktopSession's for a real display);
        // default: this process's environment with QT_QPA_PLATFORM=offscreen.
        QProcessEnvironment environment;
        bool hasEnvironment = false;
        // Run inside this network namespace (needs root).
        QString netns;
        // Without a netns: run in a network namespace of its own holding
        // only loopback ("unshare -n", or "unshare -rn" without root), so
        // nothing the program sends (SSDP searches, pings) leaves the machine.
        bool privateNetwork = true;
        QStringList arguments;
    };

    explicit AppProcess(Options options);
    ~AppProcess();
    AppProcess(const AppProcess &) = delete;
    AppProcess &operator=(const AppProcess &) = delete;

    bool start(int timeoutMs = 5000);
    // The unshare arguments that work here for a private network namespace;
    // empty when none does (a test then skips).
    static QStringList privateNetworkPrefix();
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // Every line written so far (reads what arrived).
    QStringList lines();
    QString logTail(int count = 40);
    // Waits until a line equal to `line` (or, with contains, holding it) was written.
    bool waitForLine(const QString &line, int timeoutMs = 15000, bool contains = false);
    int count(const QString &line);
    // Waits until the condition holds (checked every 200 ms at most), keeping
    // the program's output drained and this process's events handled.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);

    // SIGTERM, as a logout does; returns the milliseconds it took to end (-1: killed).
    qint64 terminate(int timeoutMs = 10000);
    void kill();
    // The program's own pid (not the wrapper's).
    qint64 pid();
    int exitCode() const { return process_.exitCode(); }

    // Settings file of this home.
    QString settingsPath() const;
    QString dataDir() const;

    QProcess &process() { return process_; }

private:
    Options options_;
    QProcess process_;
    QString output_;
};
