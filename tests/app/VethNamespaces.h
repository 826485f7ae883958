#pragma once

#include "Command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Two network namespaces a test makes, joined by a veth pair with one IPv4
// address (/30) on each end; removed whatever happens. Needs root.
namespace VethTest {
using Result = Command::Result;

// Runs a command to its end; code -1 when it timed out or crashed.
inline Result run(const QStringList &command, int timeoutMs = 15000) { return Command::run(command, timeoutMs); }

inline QStringList inNs(const QString &ns, const QStringList &command) { return Command::inNamespace(ns, command); }

// A document of the program's remote access on 127.0.0.1:port, fetched from
// inside ns; empty when nothing answered.
inline QJsonObject remoteDocument(const QString &ns, quint16 port, const QString &path)
{
    const Result r = run(inNs(ns, {"curl", "-s", "--max-time", "3", QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)}));
    return r.code == 0 ? QJsonDocument::fromJson(r.output.toUtf8()).object() : QJsonObject();
}

class VethNamespaces
{
public:
    struct End {
        QString ns;
        QString link;
        QString address;
    };
    VethNamespaces(End app, End peer) : app_(std::move(app)), peer_(std::move(peer)) {}
    ~VethNamespaces()
    {
        for (const QString &ns : {app_.ns, peer_.ns})
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), ns});
    }
    VethNamespaces(const VethNamespaces &) = delete;
    VethNamespaces &operator=(const VethNamespaces &) = delete;

    bool make(QString *failure)
    {
        QList<QStringList> steps{
            {"ip", "netns", "add", app_.ns},
            {"ip", "netns", "add", peer_.ns},
            {"ip", "link", "add", app_.link, "netns", app_.ns, "type", "veth", "peer", "name", peer_.link, "netns",
             peer_.ns},
        };
        for (const End &end : {app_, peer_}) {
            steps.append({"ip", "-n", end.ns, "link", "set", "lo", "up"});
            steps.append(inNs(end.ns, {"sysctl", "-qw", QStringLiteral("net.ipv6.conf.%1.disable_ipv6=1").arg(end.link)}));
            steps.append({"ip", "-n", end.ns, "addr", "add", end.address + "/30", "dev", end.link});
            steps.append({"ip", "-n", end.ns, "link", "set", end.link, "up"});
        }
        for (const QStringList &step : steps) {
            const Result r = run(step);
            if (r.code != 0) {
                *failure = step.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.output;
                return false;
            }
        }
        return true;
    }

private:
    End app_;
    End peer_;
};
} // namespace VethTest
