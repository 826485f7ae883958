// The running program's history windows on a desktop session of the test's
// own, driven with real input: one target whose store the test filled with
// a year of rows (every period and allowed level drawn and totalled, hover,
// drag, the CSV export through the save panel), and one whose store the
// program writes itself from loopback traffic the test sends.

#include "AppProcess.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DesktopSession.h"
#include "GraphDataArray.h"
#include "HistoryDatabase.h"
#include "HistoryDateText.h"
#include "HistoryPeriods.h"
#include "KTDataLog.h"
#include "KTTotals.h"
#include "PropertyList.h"
#include "ReferenceDate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <algorithm>
#include <unistd.h>

inline void PrintTo(const QString &text, std::ostream *os) { *os << text.toStdString(); }

namespace {
const QString YearUuid = QStringLiteral("5B0E2C71-9A34-4D8F-B6E1-2F7C9D0A4E21");
const QString LiveUuid = QStringLiteral("6C1F3D82-AB45-4E90-87F2-3081AE1B5F32");
const QString LatencyUuid = QStringLiteral("7D204E93-BC56-4FA1-98A3-4192BF2C6043");
// The latency store: 20 ms in every step, every other step losing a fifth.
constexpr qint64 StoredResponseTime = 20000; // microseconds
constexpr float StoredLoss = 0.2f;

struct FineRow {
    qint64 ms;          // the row's time
    quint64 in, out;    // bytes up to and including this row
};

class HistoryWindowDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString missing;
        if (!DesktopSession::toolsAvailable(false, &missing))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session";
        if (AppProcess::privateNetworkPrefix().isEmpty())
            GTEST_SKIP() << "cannot make a network namespace here; the program is only started inside one";
        home = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QStringLiteral("/history-desktop");
        QDir(home).removeRecursively();
        for (const char *dir : {"home", "config/Corvane", "data/Corvane/History", "runtime"})
            ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(dir)));
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static QVariantMap record(const QString &uuid, const QString &name, int period)
    {
        QVariantMap values = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"))->toMap();
        values.insert(Keys::TargetUuid, uuid);
        values.insert(Keys::TargetDescription, name);
        values.insert(Keys::TargetEnabled, true);
        values.insert(Keys::LocalInterfaceAuto, false);
        values.insert(Keys::LocalInterfaceName, QStringLiteral("lo"));
        values.insert(Keys::HistoryWindowIsVisible, true);
        values.insert(Keys::HistoryGraphPeriod, period);
        values.insert(Keys::HistoryGraphLoD, 0);
        values.insert(Keys::HistoryGraphWhat, 0);
        return values;
    }

    // A connection-quality target whose window shows latency with loss.
    static QVariantMap latencyRecord()
    {
        QVariantMap values = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("connectionquality"))->toMap();
        values.insert(Keys::TargetUuid, LatencyUuid);
        values.insert(Keys::TargetDescription, QStringLiteral("Latency"));
        values.insert(Keys::TargetEnabled, true);
        values.insert(Keys::HistoryWindowIsVisible, true);
        values.insert(Keys::HistoryGraphPeriod, HistoryPeriods::Yesterday);
        values.insert(Keys::HistoryGraphLoD, 0);
        return values;
    }
    // Three days of 5-minute latency rows up to ten minutes ago.
    void fillLatencyStore()
    {
        HistoryDatabase db(home + QStringLiteral("/data/Corvane/History/") + LatencyUuid + QStringLiteral(".sqllite"));
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime last = now.addSecs(-600);
        ASSERT_TRUE(db.transaction([&] {
            qint64 k = 0;
            for (QDateTime t = QDateTime(now.date().addDays(-3), QTime(0, 0)).addSecs(299); t < last; t = t.addSecs(300), ++k) {
                HistoryRow row;
                row.dateTime = ReferenceDate::toSeconds(t);
                row.averageResponseTime = StoredResponseTime;
                row.packetLossPercentage = k % 2 ? StoredLoss : 0.0f;
                if (!db.insertRow(QStringLiteral("FineGrainedPingStore"), row))
                    return false;
            }
            return true;
        }));
    }

    // A year of 5-minute rows up to ten minutes ago, with hourly and daily
    // rows that sum them (as the program's own roll-ups write them).
    void fillYearStore()
    {
        HistoryDatabase db(home + QStringLiteral("/data/Corvane/History/") + YearUuid + QStringLiteral(".sqllite"));
        ASSERT_TRUE(db.open()) << db.lastError().toStdString();
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime t = QDateTime(now.date().addDays(-365), QTime(0, 0)).addSecs(299);
        const QDateTime last = now.addSecs(-600);
        HistoryRow hour, day;
        qint64 hourKey = -1;
        QDate dayKey;
        QList<HistoryRow> fine, medium, coarse;
        for (qint64 k = 0; t < last; t = t.addSecs(300), ++k) {
            const qint64 in = 2000000 + (k * 7919) % 6000000;
            const qint64 out = 100000 + (k * 104729) % 500000;
            fine.append({ReferenceDate::toSeconds(t), in, out, false});
            const FineRow previous = rows.isEmpty() ? FineRow{0, 0, 0} : rows.last();
            rows.append({t.toMSecsSinceEpoch(), previous.in + quint64(in), previous.out + quint64(out)});
            const qint64 thisHour = t.toSecsSinceEpoch() / 3600;
            if (thisHour != hourKey) {
                if (hourKey >= 0)
                    medium << hour;
                hour = HistoryRow{};
                hourKey = thisHour;
            }
            hour.bytesIn += in;
            hour.bytesOut += out;
            hour.dateTime = ReferenceDate::toSeconds(t);
            if (t.date() != dayKey) {
                if (dayKey.isValid())
                    coarse << day;
                day = HistoryRow{};
                dayKey = t.date();
            }
            day.bytesIn += in;
            day.bytesOut += out;
            day.dateTime = ReferenceDate::toSeconds(t);
        }
        medium << hour;
        coarse << day;
        ASSERT_TRUE(db.transaction([&] {
            for (const HistoryRow &row : fine)
                if (!db.insertRow(QStringLiteral("FineGrainedStore"), row))
                    return false;
            for (const HistoryRow &row : medium)
                if (!db.insertRow(QStringLiteral("MediumGrainedStore"), row))
                    return false;
            for (const HistoryRow &row : coarse)
                if (!db.insertRow(QStringLiteral("CoarseGrainedStore"), row))
                    return false;
            return true;
        }));
    }
    // Stored bytes in [from, to).
    std::pair<quint64, quint64> stored(const QDateTime &from, const QDateTime &to) const
    {
        const auto before = [&](qint64 ms) {
            const auto it = std::lower_bound(rows.begin(), rows.end(), ms, [](const FineRow &r, qint64 t) { return r.ms < t; });
            return it == rows.begin() ? FineRow{0, 0, 0} : *std::prev(it);
        };
        const FineRow a = before(from.toMSecsSinceEpoch()), b = before(to.toMSecsSinceEpoch());
        return {b.in - a.in, b.out - a.out};
    }

    // The steps a level gives from start until end, in the local calendar.
    static QList<std::pair<QDateTime, QDateTime>> steps(const QDateTime &start, const QDateTime &end, int lod)
    {
        const auto truncate = [lod](const QDateTime &t) {
            const QDateTime l = t.toLocalTime();
            switch (lod) {
            case 0:
            case 1: // minute steps run from the start's minute
                return l.addSecs(-l.time().second()).addMSecs(-l.time().msec());
            case 2:
                return l.addSecs(-l.time().minute() * 60 - l.time().second()).addMSecs(-l.time().msec());
            case 3:
                return QDateTime(l.date(), QTime(0, 0));
            default:
                return QDateTime(QDate(l.date().year(), l.date().month(), 1), QTime(0, 0));
            }
        };
        const auto next = [lod](const QDateTime &t) {
            switch (lod) {
            case 0: return t.addSecs(300);
            case 1: return t.addSecs(900);
            case 2: return t.addSecs(3600);
            case 3: return t.addDays(1);
            default: return t.addMonths(1);
            }
        };
        QList<std::pair<QDateTime, QDateTime>> result;
        for (QDateTime s = truncate(start); s < end; s = next(s))
            result.append({s, next(s)});
        return result;
    }

    static QList<std::pair<QDateTime, QDateTime>> stepsAt(int period, int lod, const QDateTime &now)
    {
        const auto [start, end] = HistoryPeriods::datesForPeriod(period, now);
        return steps(start, end, lod);
    }

    // The program's log line for the last manual draw of a window.
    QRegularExpressionMatch waitForDraw(AppProcess &app, const QString &name, const QString &period, const QString &level,
                                        int from)
    {
        const QRegularExpression line(QStringLiteral("^History window '%1': %2, %3: (\\d+) steps, totals (.*) \\((\\d+) ms\\)$")
                                          .arg(QRegularExpression::escape(name), QRegularExpression::escape(period),
                                               QRegularExpression::escape(level)));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            const QStringList lines = app.lines();
            for (qsizetype i = lines.size() - 1; i >= from; --i) {
                const QRegularExpressionMatch match = line.match(lines.at(i));
                if (match.hasMatch())
                    return match;
            }
            app.process().waitForReadyRead(50);
        }
        return {};
    }
    // Everything the program wrote so far, read into its line list; the count.
    static int drain(AppProcess &app)
    {
        while (app.process().waitForReadyRead(20)) {
        }
        return int(app.lines().size());
    }
    // Focus on a combo box without opening it: a click opens its list, Escape closes it.
    void focusCombo(const QString &window, QPoint at)
    {
        desktop.clickInWindow(window, at);
        QThread::msleep(250);
        desktop.key(QStringLiteral("Escape"));
        QThread::msleep(100);
    }
    static QString totalsText(quint64 in, quint64 out, qsizetype count)
    {
        const QString sum = count > 1 ? QStringLiteral("Σ") : QString();
        return QStringLiteral("%1↓%2 %1↑%3").arg(sum, KTTotals::totalAsFormattedString(double(in)),
                                                 KTTotals::totalAsFormattedString(double(out)));
    }
    QString inNamespace(qint64 pid, const QStringList &command) const
    {
        QProcess process;
        process.start(QStringLiteral("nsenter"), QStringList{QStringLiteral("-t"), QString::number(pid), QStringLiteral("-n")} + command);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool exportCsv(const QString &window, const QString &path)
    {
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        desktop.key(QStringLiteral("ctrl+e"));
        const QString panel = desktop.waitForWindow(QStringLiteral("^Choose a file to export history information$"), 10000);
        if (panel.isEmpty())
            return false;
        desktop.screenshot(QStringLiteral("history-export-panel"), panel);
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), panel});
        // The name box holds the suggested "<target> <period>.csv": replaced whole.
        desktop.key(QStringLiteral("ctrl+a"));
        desktop.typeText(path);
        desktop.key(QStringLiteral("Return"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && !QFile::exists(path))
            QThread::msleep(100);
        QThread::msleep(200);
        return QFile::exists(path);
    }

    DesktopSession desktop;
    QString home;
    QList<FineRow> rows;
};

TEST_F(HistoryWindowDesktopTest, EveryPeriodAndLevelOfAYearStoreAndLiveTrafficInTheRunningProgram)
{
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    fillYearStore();
    fillLatencyStore();
    QVariantMap settings;
    settings.insert(Keys::ConfigurationTargets,
                    QVariantList{record(YearUuid, QStringLiteral("Year"), HistoryPeriods::Last6Hours),
                                 record(LiveUuid, QStringLiteral("Live"), HistoryPeriods::Last6Hours), latencyRecord()});
    settings.insert(Keys::HasSetPreferences, true);
    ASSERT_TRUE(PropertyList::writeFileAtomically(home + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist"), settings));

    AppProcess::Options launch;
    launch.binary = QStringLiteral(CORVANE_APP_BINARY);
    launch.home = home;
    launch.environment = desktop.environment();
    launch.hasEnvironment = true;
    AppProcess app(launch);
    ASSERT_TRUE(app.start());
    const QString year = desktop.waitForWindow(QStringLiteral("^History for Year$"), 20000);
    const QString live = desktop.waitForWindow(QStringLiteral("^History for Live$"), 5000);
    const QString latency = desktop.waitForWindow(QStringLiteral("^History for Latency$"), 5000);
    drain(app);
    ASSERT_FALSE(year.isEmpty()) << app.logTail().toStdString();
    ASSERT_FALSE(live.isEmpty()) << app.logTail().toStdString();
    ASSERT_FALSE(latency.isEmpty()) << app.logTail().toStdString();
    desktop.xdotool({QStringLiteral("windowmove"), latency, QStringLiteral("0"), QStringLiteral("470")});
    desktop.xdotool({QStringLiteral("windowsize"), year, QStringLiteral("900"), QStringLiteral("460")});
    desktop.xdotool({QStringLiteral("windowmove"), year, QStringLiteral("0"), QStringLiteral("0")});
    desktop.xdotool({QStringLiteral("windowmove"), live, QStringLiteral("0"), QStringLiteral("470")});
    QThread::msleep(500);
    desktop.xdotool({QStringLiteral("windowraise"), year});
    desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), year});
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("^History for Year$")) == year);

    // Every period through the period pop-up's keys (Home, then Down, which
    // skips the separators and the disabled entries), every allowed level
    // through the level pop-up's, as usage bars and as speed areas. Toolbar
    // positions inside the window.
    const QPoint periodPopup(60, 36), levelPopup(170, 36), usageButton(367, 36), speedButton(421, 36);
    int drawn = 0;
    for (const bool usage : {true, false}) {
        desktop.clickInWindow(year, usage ? usageButton : speedButton);
        QThread::msleep(300);
        for (int period = 0; period <= HistoryPeriods::LastYear; ++period) {
            const auto choosePeriod = [&] {
                focusCombo(year, periodPopup);
                desktop.key(QStringLiteral("Home"));
                for (int i = 0; i < period; ++i)
                    desktop.key(QStringLiteral("Down"));
                QThread::msleep(300);
            };
            choosePeriod();
            const auto [start, end] = HistoryPeriods::datesForPeriod(period, QDateTime::currentDateTime());
            const HistoryPeriods::LevelRange allowed = HistoryPeriods::allowedLevels(start.secsTo(end));
            for (int lod = allowed.lowest; lod <= allowed.highest; ++lod) {
                QRegularExpressionMatch draw;
                QDateTime pressed;
                // The draw names what the pop-ups hold: on a busy desktop a key can
                // reach a list still opening, so a draw of another choice means the
                // choice is made again, from the top.
                for (int attempt = 0; attempt < 3 && !draw.hasMatch(); ++attempt) {
                    if (attempt > 0)
                        choosePeriod();
                    focusCombo(year, levelPopup);
                    if (attempt == 0) {
                        desktop.key(lod == allowed.lowest ? QStringLiteral("Home") : QStringLiteral("Down"));
                    } else {
                        desktop.key(QStringLiteral("Home"));
                        for (int i = allowed.lowest; i < lod; ++i)
                            desktop.key(QStringLiteral("Down"));
                    }
                    // A key that leaves the level as it was draws nothing: refresh (F5) in any case.
                    QThread::msleep(300);
                    const int from = drain(app);
                    pressed = QDateTime::currentDateTime();
                    desktop.key(QStringLiteral("F5"));
                    draw = waitForDraw(app, QStringLiteral("Year"), HistoryPeriods::title(period),
                                       HistoryPeriods::levelTitle(lod), from);
                }
                ASSERT_TRUE(draw.hasMatch()) << HistoryPeriods::title(period).toStdString() << " / "
                                             << HistoryPeriods::levelTitle(lod).toStdString() << "\n" << app.logTail().toStdString();
                // The window takes "now" when it draws: a step boundary may fall between the key
                // press and the draw, so the steps are those of one of the two moments.
                auto shown = stepsAt(period, lod, pressed);
                if (draw.captured(1).toInt() != shown.size())
                    shown = stepsAt(period, lod, QDateTime::currentDateTime());
                EXPECT_EQ(draw.captured(1).toInt(), shown.size()) << HistoryPeriods::title(period).toStdString() << " / " << lod;
                if (usage) {
                    const auto [in, out] = stored(shown.first().first, shown.last().second);
                    EXPECT_EQ(draw.captured(2), totalsText(in, out, shown.size()))
                        << HistoryPeriods::title(period).toStdString() << " / " << lod;
                } else {
                    // Speed areas head the graph with the mean rates of the steps.
                    EXPECT_TRUE(draw.captured(2).startsWith(QStringLiteral("λ↓")) && draw.captured(2).contains(QStringLiteral(" λ↑")))
                        << draw.captured(2).toStdString();
                }
                EXPECT_LT(draw.captured(3).toInt(), 1000);
                desktop.screenshot(QStringLiteral("history-window-%1-%2-%3")
                                       .arg(usage ? QStringLiteral("usage") : QStringLiteral("speed"),
                                            HistoryPeriods::title(period).toLower().replace(QLatin1Char(' '), QLatin1Char('-')),
                                            HistoryPeriods::levelTitle(lod).toLower().replace(QLatin1Char(' '), QLatin1Char('-'))),
                                   year);
                ++drawn;
            }
        }
    }
    EXPECT_GE(drawn, 2 * 29);
    desktop.clickInWindow(year, usageButton);
    QThread::msleep(300);

    // Latency with loss: yesterday's steps of the latency store.
    {
        desktop.xdotool({QStringLiteral("windowmove"), latency, QStringLiteral("0"), QStringLiteral("0")});
        desktop.xdotool({QStringLiteral("windowraise"), latency});
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), latency});
        QThread::msleep(300);
        focusCombo(latency, levelPopup);
        desktop.key(QStringLiteral("Home"));
        QThread::msleep(300);
        const int before = drain(app);
        desktop.key(QStringLiteral("F5"));
        const QRegularExpressionMatch draw =
            waitForDraw(app, QStringLiteral("Latency"), QStringLiteral("Yesterday"), QStringLiteral("5 Minutes"), before);
        ASSERT_TRUE(draw.hasMatch()) << app.logTail().toStdString();
        const QDate yesterday = QDate::currentDate().addDays(-1);
        EXPECT_EQ(draw.captured(1).toInt(), steps(QDateTime(yesterday, QTime(0, 0)), QDateTime(yesterday, QTime(23, 59, 59)), 0).size());
        // Every step 20 ms; every other one lost a fifth: a tenth on average.
        EXPECT_EQ(draw.captured(2), QStringLiteral("μ%1 10.0% loss").arg(GraphDataArray::numberAsFormattedString(StoredResponseTime, 1)));
        desktop.screenshot(QStringLiteral("history-window-latency-yesterday-5-minutes"), latency);
        desktop.xdotool({QStringLiteral("windowmove"), latency, QStringLiteral("0"), QStringLiteral("470")});
        desktop.xdotool({QStringLiteral("windowraise"), year});
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), year});
    }

    // Yesterday at 5 minutes: hover and drag with the pointer, then the export.
    focusCombo(year, periodPopup);
    desktop.key(QStringLiteral("Home"));
    for (int i = 0; i < HistoryPeriods::Yesterday; ++i)
        desktop.key(QStringLiteral("Down"));
    QThread::msleep(300);
    focusCombo(year, levelPopup);
    desktop.key(QStringLiteral("Home"));
    QThread::msleep(300);
    int from = drain(app);
    desktop.key(QStringLiteral("F5"));
    ASSERT_TRUE(waitForDraw(app, QStringLiteral("Year"), QStringLiteral("Yesterday"), QStringLiteral("5 Minutes"), from).hasMatch());
    const QRect frame = desktop.windowGeometry(year);
    const QImage before = desktop.screenshot(QStringLiteral("history-window-yesterday-before-hover"), year);
    desktop.mouseMove(frame.x() + 450, frame.y() + 300);
    QThread::msleep(300);
    desktop.mouseMove(frame.x() + 452, frame.y() + 300);
    QThread::msleep(600);
    const QImage hover = desktop.screenshot(QStringLiteral("history-window-yesterday-hover"), year);
    ASSERT_FALSE(hover.isNull());
    EXPECT_NE(hover, before) << "the hover marks a step and shows its totals";
    // A drag, pictured while the button is still down (releasing returns to one step).
    desktop.mouseMove(frame.x() + 300, frame.y() + 300);
    QThread::msleep(200);
    desktop.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int x = 320; x <= 600; x += 40) {
        desktop.mouseMove(frame.x() + x, frame.y() + 300);
        QThread::msleep(40);
    }
    QThread::msleep(500);
    const QImage dragging = desktop.screenshot(QStringLiteral("history-window-yesterday-drag"), year);
    desktop.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_FALSE(dragging.isNull());
    EXPECT_NE(dragging, hover);
    desktop.mouseMove(frame.x() + 450, frame.y() + 700);
    QThread::msleep(300);

    const QString csv = home + QStringLiteral("/yesterday.csv");
    ASSERT_TRUE(exportCsv(year, csv)) << app.logTail().toStdString();
    {
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const auto shown = steps(QDateTime(yesterday, QTime(0, 0)), QDateTime(yesterday, QTime(23, 59, 59)), 0);
        QByteArray expected = KTDataLog::csvLine({QStringLiteral("Period Start"), QStringLiteral("Target"),
                                                  QStringLiteral("Total In Bytes"), QStringLiteral("Total Out Bytes"),
                                                  QStringLiteral("Total In Bytes (formatted)"),
                                                  QStringLiteral("Total Out Bytes (formatted)"), QStringLiteral("In Bytes/Sec"),
                                                  QStringLiteral("Out Bytes/Sec")});
        for (const auto &[s, e] : shown) {
            const auto [in, out] = stored(s, e);
            const double seconds = double(s.secsTo(e));
            expected += KTDataLog::csvLine({HistoryDateText::format(s, HistoryDateText::Short, HistoryDateText::Short),
                                            QStringLiteral("Year"), QString::number(in), QString::number(out),
                                            KTTotals::totalAsFormattedString(double(in)),
                                            KTTotals::totalAsFormattedString(double(out)),
                                            GraphDataArray::numberAsFormattedString(qint64(float(in) / seconds), 8),
                                            GraphDataArray::numberAsFormattedString(qint64(float(out) / seconds), 8)});
        }
        EXPECT_EQ(readFile(csv), expected);
    }

    // The live target: loopback traffic of a known size in the program's
    // own network namespace, then a refresh and the export.
    if (geteuid() != 0) {
        app.terminate();
        GTEST_SKIP() << "sending traffic inside the program's network namespace needs root";
    }
    const qint64 pid = app.pid();
    // /proc/net/dev shows the namespace of the reader (sysfs would show the mounter's).
    const auto counters = [&] {
        const QString table = inNamespace(pid, {QStringLiteral("cat"), QStringLiteral("/proc/net/dev")});
        for (const QString &line : table.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.startsWith(QStringLiteral("lo:")))
                continue;
            const QStringList fields = trimmed.mid(3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return std::pair<quint64, quint64>{fields.value(0).toULongLong(), fields.value(8).toULongLong()};
        }
        return std::pair<quint64, quint64>{0, 0};
    };
    // Counters of 0 only prime the program's counting: some traffic first.
    inNamespace(pid, {QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("127.0.0.1")});
    QThread::msleep(2500);
    const auto [rx0, tx0] = counters();
    inNamespace(pid, {QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("40"), QStringLiteral("-i"),
                      QStringLiteral("0.02"), QStringLiteral("-s"), QStringLiteral("1400"), QStringLiteral("127.0.0.1")});
    const auto [rx1, tx1] = counters();
    ASSERT_GT(rx1 - rx0, 40u * 1400u * 2u) << "the pings went over the program's loopback";
    desktop.xdotool({QStringLiteral("windowmove"), live, QStringLiteral("0"), QStringLiteral("0")});
    desktop.xdotool({QStringLiteral("windowraise"), live});
    // The program polls every second: refresh and export until the steps hold
    // the traffic sent (bounded), then check they hold no more than the counters.
    const QString liveCsv = home + QStringLiteral("/live.csv");
    quint64 in = 0, out = 0;
    QElapsedTimer counting;
    counting.start();
    do {
        desktop.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), live});
        from = drain(app);
        desktop.key(QStringLiteral("F5"));
        ASSERT_TRUE(waitForDraw(app, QStringLiteral("Live"), QStringLiteral("Last 6 Hours"), QStringLiteral("5 Minutes"), from).hasMatch())
            << app.logTail().toStdString();
        desktop.screenshot(QStringLiteral("history-window-live"), live);
        QFile::remove(liveCsv);
        ASSERT_TRUE(exportCsv(live, liveCsv)) << app.logTail().toStdString();
        in = out = 0;
        const QList<QByteArray> lines = readFile(liveCsv).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The date field is quoted and may hold a comma; the byte columns follow the target's name.
            const qsizetype name = lines[i].indexOf(",Live,");
            if (name < 0)
                continue;
            const QList<QByteArray> fields = lines[i].mid(name + 6).split(',');
            in += fields.value(0).toULongLong();
            out += fields.value(1).toULongLong();
        }
    } while ((in < rx1 - rx0 || out < tx1 - tx0) && counting.elapsed() < 30000);
    // Whatever else crossed the loopback until the export (the program's own
    // SSDP searches) may be in the steps too, never more than the counters hold.
    const auto [rx2, tx2] = counters();
    // A counter of 0 is a reading: the steps hold the traffic sent, and the
    // first ping's bytes too when the program's first reading came before it.
    EXPECT_GE(in, rx1 - rx0) << "timed out waiting for the shown steps to hold the traffic sent";
    EXPECT_LE(in, rx2);
    EXPECT_GE(out, tx1 - tx0);
    EXPECT_LE(out, tx2);

    EXPECT_GE(app.terminate(), 0) << app.logTail().toStdString();
}
} // namespace
