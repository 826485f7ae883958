// Tips one bandwidth history store in a loop until it is killed: every round
// moves a simulated clock on by five minutes, counts 1000 bytes each way
// and writes the 5-minute row (and the hourly and daily ones when due). After
// each round it prints "tipped <round> <bytes stored so far>".
//
// history_tip_child <folder> <TargetUuid> <start, seconds since 1970>

#include "KTBandwidthHistory.h"
#include "UsageServices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_tip_child <folder> <TargetUuid> <start>\n");
        return 2;
    }
    QCoreApplication app(argc, argv); // the store's queue needs it; its loop never runs
    UsageServices::setApplicationIsClosing(true);       // so nothing is posted to it
    auto clock = std::make_shared<std::atomic<qint64>>(QByteArray(argv[3]).toLongLong() * 1000);
    KTHistoryStore::Setup setup;
    setup.directory = QString::fromLocal8Bit(argv[1]);
    setup.targetUuid = QString::fromLocal8Bit(argv[2]);
    setup.clock = [clock] { return QDateTime::fromMSecsSinceEpoch(clock->load(), QTimeZone::utc()); };
    auto store = KTBandwidthHistory::create(setup);
    store->setRefreshIntervalSecs(1);

    qint64 stored = 0;
    for (qint64 round = 1;; ++round) {
        store->addDeltas(1000, 1000, 1.0, 1);
        const qint64 pending = store->inBytesBucket();
        store->performTip();
        if (store->inBytesBucket() == 0)
            stored += pending;
        std::printf("tipped %lld %lld\n", (long long)round, (long long)stored);
        std::fflush(stdout);
        clock->fetch_add(300 * 1000);
    }
}
