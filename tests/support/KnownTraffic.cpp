/*
 * Sends UDP from a network namespace through one Python process per start() call. Each sender is
 * kept under its id until stop() kills it.
 */
#include "KnownTraffic.h"

namespace {
// Each round is timed from the start, not from the previous round, so delays do not add up: at 50
// rounds a second, round 100 is due at 2.0 seconds however late round 99 was.
const char *Script = "import socket,time,sys\n"
                     "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                     "d=b'x'*1000\n"
                     "rate=int(sys.argv[1])\n"
                     "targets=sys.argv[2:]\n"
                     "n=0\n"
                     "start=time.monotonic()\n"
                     "while True:\n"
                     "    for t in targets:\n"
                     "        s.sendto(d,(t,9))\n"
                     "    n+=1\n"
                     "    delay=start+n/rate-time.monotonic()\n"
                     "    if delay>0: time.sleep(delay)\n";
} // namespace

KnownTraffic::~KnownTraffic() { stop(); }

int KnownTraffic::start(const QString &fromNamespace, const QStringList &addresses, int rounds)
{
    auto sender = std::make_shared<Sender>(Sender{nextId_++, std::make_unique<QProcess>()});
    // "ip netns exec" replaces itself with python3, so the kill in stop() reaches the sender
    // itself.
    sender->process->start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), fromNamespace,
                                                             QStringLiteral("python3"), QStringLiteral("-c"),
                                                             QString::fromLatin1(Script), QString::number(rounds)} +
                                                     addresses);
    sender->process->waitForStarted();
    senders_.append(sender);
    return sender->id;
}

void KnownTraffic::stop(int id)
{
    for (auto it = senders_.begin(); it != senders_.end();) {
        // Ids start at 1, so a negative id matches every sender.
        if (id >= 0 && (*it)->id != id) {
            ++it;
            continue;
        }
        (*it)->process->kill();
        (*it)->process->waitForFinished(3000);
        it = senders_.erase(it);
    }
}
