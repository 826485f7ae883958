#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Known traffic for a desktop test: UDP datagrams of 1000 bytes (1042 bytes
// on a veth's counters) sent at a fixed rate from a network namespace the
// test made to addresses in namespaces it made, to the discard port. Each
// sender runs until stop() or the end of the object.
class KnownTraffic
{
public:
    // Bytes one datagram adds to an Ethernet interface's counters.
    static constexpr double WireBytes = 1042;

    KnownTraffic() = default;
    ~KnownTraffic();
    KnownTraffic(const KnownTraffic &) = delete;
    KnownTraffic &operator=(const KnownTraffic &) = delete;

    // One datagram a round to each address, `rounds` rounds a second; the sender's id.
    int start(const QString &fromNamespace, const QStringList &addresses, int rounds);
    // One sender, or every one without an id.
    void stop(int id = -1);

private:
    struct Sender {
        int id;
        std::unique_ptr<QProcess> process;
    };
    QList<std::shared_ptr<Sender>> senders_;
    int nextId_ = 1;
};
