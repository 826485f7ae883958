// The CSV export of the shown steps: the data log's field writer, the
// header records byte for byte, and an atomic file with an alert on failure.

#include "FullDisk.h"
#include "HistoryWindowFixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>

namespace {
class HistoryCsvTest : public HistoryWindowFixture
{
protected:
    void SetUp() override
    {
        HistoryWindowFixture::SetUp();
        at(local(QStringLiteral("2024-06-12 10:07:42")));
    }
    static QDateTime stepStart(int k) { return local(QStringLiteral("2024-06-12 08:00:00")).addSecs(300 * k); }
    // Two neighbouring steps: the first has figures, the second keeps its default sums and is
    // never marked as having data. The export must still write a record for the second, with
    // zeros.
    static KTHistoryGraph::Entries bandwidthSteps()
    {
        auto first = std::make_shared<KTBandwidthHistoryEntry>();
        first->setStartDate(stepStart(0));
        first->setEndDate(stepStart(1));
        // Chosen for the derived columns: 3000000 bytes are 2.86 MB, shown as 2.9, and over 300 s
        // give 10000 bytes per second.
        first->setSumBytesIn(3000000);
        // 1536 bytes are exactly 1.5 KB; over 300 s they give 5.12 bytes per second, which the
        // record shows as a whole 5.
        first->setSumBytesOut(1536);
        first->setHaveData(true);
        auto empty = std::make_shared<KTBandwidthHistoryEntry>();
        empty->setStartDate(stepStart(1));
        empty->setEndDate(stepStart(2));
        return {first, empty};
    }
    // A file that can't be opened reads as empty, so a comparison with non-empty content fails for
    // a missing file too.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(HistoryCsvTest, BandwidthHeaderAndRecords)
{
    const auto target = makeTarget();
    KTHistoryGraph graph;
    graph.setMonitoredTarget(target);
    graph.setGraphWhat(KTHistoryGraph::UsageBars);
    // Titles with a blank are quoted and the single word Target is bare, the same rule as for the
    // values.
    const QByteArray header = "\"Period Start\",Target,\"Total In Bytes\",\"Total Out Bytes\",\"Total In Bytes (formatted)\","
                              "\"Total Out Bytes (formatted)\",\"In Bytes/Sec\",\"Out Bytes/Sec\"\n";
    EXPECT_EQ(graph.csvBytes(), header) << "no steps: the header alone";

    graph.setGraphData(bandwidthSteps());
    const quint64 format = quint64(target->numberFormat());
    const auto quoted = [](const QString &text) { return QStringLiteral("\"%1\"").arg(text); };
    // Dates and formatted rates may or may not hold a blank or a comma, so the expected text
    // quotes them by that test. Inner quotes are not doubled here, so it suits only texts without
    // any.
    const auto field = [&](const QString &text) {
        return text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char(',')) ? quoted(text) : text;
    };
    const QString expected = QString::fromUtf8(header)
        + QStringList{field(KTHistoryGraph::csvDateText(stepStart(0))), quoted(QStringLiteral("Home Router")),
                      QStringLiteral("3000000"), QStringLiteral("1536"), quoted(QStringLiteral("2.9 MB")),
                      quoted(QStringLiteral("1.5 KB")), field(GraphDataArray::numberAsFormattedString(10000, format)),
                      field(GraphDataArray::numberAsFormattedString(5, format))}
              .join(QLatin1Char(','))
        + QLatin1Char('\n')
        + QStringList{field(KTHistoryGraph::csvDateText(stepStart(1))), quoted(QStringLiteral("Home Router")),
                      QStringLiteral("0"), QStringLiteral("0"), quoted(QStringLiteral("0.0 KB")),
                      quoted(QStringLiteral("0.0 KB")), field(GraphDataArray::numberAsFormattedString(0, format)),
                      field(GraphDataArray::numberAsFormattedString(0, format))}
              .join(QLatin1Char(','))
        + QLatin1Char('\n');
    EXPECT_EQ(QString::fromUtf8(graph.csvBytes()), expected);

    // A name without blanks is written bare; an inner quote is doubled.
    std::static_pointer_cast<HistoryTestTarget>(target)->name = QStringLiteral("Router");
    // The records hold plain values without quotes; quoting happens when csvBytes() writes them.
    // The first record is a step, as the header has Target in this column.
    EXPECT_EQ(graph.csvRecords().first().at(1), QStringLiteral("Router"));
    EXPECT_TRUE(graph.csvBytes().contains(",Router,"));
    // The blanks put the whole field in quotes and each inner quote is written twice, giving "The
    // ""big"" one".
    std::static_pointer_cast<HistoryTestTarget>(target)->name = QStringLiteral("The \"big\" one");
    EXPECT_TRUE(graph.csvBytes().contains(",\"The \"\"big\"\" one\","));
}

TEST_F(HistoryCsvTest, ConnectionQualityRecords)
{
    const auto latency = makeTarget(true);
    KTHistoryGraph graph;
    graph.setMonitoredTarget(latency);
    graph.setGraphWhat(KTHistoryGraph::ConnectionQuality);
    auto entry = std::make_shared<KTConnectionQualityHistoryEntry>();
    entry->setStartDate(stepStart(0));
    entry->setEndDate(stepStart(1));
    // Response times are kept in microseconds and exported in milliseconds with six decimals:
    // 12345 becomes 12.345000.
    entry->setAverageResponseTime(12345);
    // Loss is a fraction of 1, so 0.02 is exported as 2.000000%.
    entry->setPacketLossPercentage(0.02f);
    entry->setHaveData(true);
    graph.setGraphData({entry});
    const QList<QByteArray> lines = graph.csvBytes().split('\n');
    // Header, one record, and the empty piece that split() yields after the final line feed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "\"Period Start\",Target,\"Average Response Time (ms)\",\"Average Packet Loss (%)\"");
    // Only the end of the record is compared, which leaves the text of the date out of this test.
    EXPECT_TRUE(lines[1].endsWith(",\"Home Router\",12.345000,2.000000%")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
}

TEST_F(HistoryCsvTest, ExportWritesTheFileAtomicallyAndAlertsOnFailure)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    window.historyGraph()->setGraphWhat(KTHistoryGraph::UsageBars);
    window.historyGraph()->setGraphData(bandwidthSteps());
    const QString path = directory + QStringLiteral("/export.csv");
    {
        // The block closes the old file before the export starts. Its 10000 bytes are longer than
        // the CSV, so a write over it without truncation would leave a tail of x that the
        // comparison below finds.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    EXPECT_TRUE(window.exportToCsvFile(path));
    EXPECT_EQ(readAll(path), window.historyGraph()->csvBytes()) << "an existing file is replaced whole";
    EXPECT_TRUE(alerts.isEmpty());

    LogCapture log;
    const QString missing = directory + QStringLiteral("/no/such/folder/export.csv");
    EXPECT_FALSE(window.exportToCsvFile(missing));
    // Stops the test here if no alert came, since first() on an empty list is not allowed.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), QStringLiteral("Error creating the export file | Unable to create the file for export: %1").arg(missing));
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("Unable to create CSV export file: ")));
    // A failed export must not leave a file or create the folders on the way to it.
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Images of the graph: copied or saved as PNG, atomically too.
    const QString image = directory + QStringLiteral("/graph.png");
    EXPECT_TRUE(window.saveImageToFile(image));
    QImage saved(image);
    // The widget's size is in logical units and the image's in device pixels, hence the factor.
    EXPECT_EQ(saved.size(), window.historyGraph()->size() * window.historyGraph()->devicePixelRatioF());
    EXPECT_FALSE(window.saveImageToFile(directory + QStringLiteral("/no/such/graph.png")));
    // The list keeps the alert of the failed CSV export, so the failed image makes it two.
    EXPECT_EQ(alerts.size(), 2);
    window.copyImage();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), saved.size());
}

// A disk that fills up while the file is written: the open succeeds, the
// write or the commit fails. Both exports say so and the file that was
// there stays whole; no temporary file is left behind.
TEST_F(HistoryCsvTest, WritesThatFailAfterTheOpenAreReportedAndKeepTheOldFile)
{
    FullDisk disk(directory + QStringLiteral("/small-disk"));
    if (!disk.available())
        GTEST_SKIP() << "needs root: mounts a small tmpfs that the test fills";
    const QString csv = disk.path() + QStringLiteral("/export.csv"), image = disk.path() + QStringLiteral("/graph.png");
    // Both old files are written and closed before the disk is filled; afterwards there would be
    // no room for them.
    for (const QString &path : {csv, image}) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("what was exported before\n");
    }
    // Without a full disk the exports below would succeed and the test would prove nothing, so it
    // stops here.
    ASSERT_TRUE(disk.fill());

    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    window.historyGraph()->setGraphWhat(KTHistoryGraph::UsageBars);
    window.historyGraph()->setGraphData(bandwidthSteps());
    LogCapture log;
    EXPECT_FALSE(window.exportToCsvFile(csv));
    ASSERT_EQ(alerts.size(), 1);
    // The comparison ends at the opening bracket because the reason that follows comes from the
    // failure itself and its wording may differ between systems.
    EXPECT_TRUE(alerts.first().startsWith(
        QStringLiteral("Error writing the export file | Unable to write the file for export: %1 (").arg(csv)))
        << alerts.first().toStdString();
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("Unable to write CSV export file: ")));

    EXPECT_FALSE(window.saveImageToFile(image));
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Error saving the image | Unable to save the image to %1 (").arg(image)))
        << alerts.last().toStdString();

    // Equal content shows that neither export touched its target before its own data was
    // completely written.
    for (const QString &path : {csv, image})
        EXPECT_EQ(readAll(path), "what was exported before\n") << path.toStdString();
    // Hidden files are listed as well, so a temporary file with a leading dot would show up. The
    // filler is what fill() left on the disk.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("export.csv"), QStringLiteral("filler"), QStringLiteral("graph.png")}));
}
} // namespace

// The export suggests "<target> <period>.csv" as a plain file name and adds the extension a typed name lacks.
TEST_F(HistoryCsvTest, TheExportSuggestsANameAndAddsTheExtension)
{
    const auto target = makeTarget();
    KTHistoryWindowController &window = openWindow(target);
    const QString suggested = window.suggestedCsvFileName();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
    EXPECT_TRUE(suggested.startsWith(target->description())) << suggested.toStdString();
    EXPECT_TRUE(suggested.contains(window.periodString())) << suggested.toStdString();
    // A slash in the period or the target's name would turn the suggestion into a path with
    // folders.
    EXPECT_FALSE(suggested.contains(QLatin1Char('/')));
    const struct {
        const char *typed, *saved;
    } cases[] = {
        {"/tmp/a", "/tmp/a.csv"}, {"/tmp/a.csv", "/tmp/a.csv"}, {"/tmp/a.CSV", "/tmp/a.CSV"}, {"/tmp/a.txt", "/tmp/a.txt.csv"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KTHistoryWindowController::withCsvExtension(QLatin1String(c.typed)), QLatin1String(c.saved)) << c.typed;
}
