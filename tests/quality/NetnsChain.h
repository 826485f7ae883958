#pragma once

#include <QString>
#include <QStringList>

// A chain of network namespaces made for one test process:
//   host — router1 — router2 — far end
// with forwarding on the routers and private addresses used only inside the
// chain. enter() moves the calling thread (the test's main thread, before it
// starts any other) into the host namespace; leave() moves it back.
class NetnsChain
{
public:
    static inline const QString HostAddress = QStringLiteral("10.231.1.2");
    static inline const QString Router1Address = QStringLiteral("10.231.1.1");  // facing the host
    static inline const QString Router2Address = QStringLiteral("10.231.2.2");  // facing router1
    static inline const QString FarEndAddress = QStringLiteral("10.231.3.2");

    NetnsChain();
    ~NetnsChain();

    bool create(QString *error);
    void destroy();
    bool enter();
    void leave();

    QString host() const { return prefix_ + QStringLiteral("h"); }
    QString router1() const { return prefix_ + QStringLiteral("r1"); }
    QString router2() const { return prefix_ + QStringLiteral("r2"); }
    QString farEnd() const { return prefix_ + QStringLiteral("f"); }

    // Runs a command inside a namespace; true when it exits with 0.
    static bool exec(const QString &netns, const QStringList &command, QString *output = nullptr);
    static bool run(const QStringList &command, QString *output = nullptr);

private:
    QString prefix_;
    QStringList made_;
    int originalNetns_ = -1;
};
