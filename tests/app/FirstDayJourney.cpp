// A new user's first day with the real program on a desktop session of the
// test's own (Xvfb, a private session bus with an unlocked Secret Service,
// xfce4-panel as the tray host), inside a small network of namespaces the
// test makes (journey-lab.sh): this machine behind a router that runs
// miniupnpd and an SNMPv3-only snmpd, the router's provider and three far
// ends standing in for the Internet endpoints. Every step is driven with
// real input where a user would click or type, checked against what the
// user would see and pictured as build/test-artefacts/journey-NN-<step>.png.

#include "AppProcess.h"
#include "Command.h"
#include "DesktopSession.h"
#include "KnownTraffic.h"
#include "PropertyList.h"
#include "RateText.h"
#include "StatusNotifierItemReader.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <iostream>
#include <optional>
#include <unistd.h>

// gtest looks for PrintTo by argument-dependent lookup, so these overloads have to sit in the same
// namespace as QString. The macros open that namespace when Qt is built with one and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// Joins the entries on one line, so a failed comparison of two uuid lists prints readable text
// instead of raw bytes.
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {
// Both paths come from macros set by the build. They must expand to string literals, because
// LabScript below is formed by joining adjacent literals at compile time.
const QString Binary = QStringLiteral(CORVANE_APP_BINARY);
const QString LabScript = QStringLiteral(CORVANE_SOURCE_ROOT "/tests/app/journey-lab.sh");
// Some expected log lines and window titles below spell this name out instead of using the
// constant, so a change here has to be made there as well.
const QString RouterName = QStringLiteral("Journey Router");
const QString RouterLan = QStringLiteral("10.128.1.1");
const QString ThisMachine = QStringLiteral("10.128.1.2");
// The far ends have separate jobs: the first receives the upload and is the address for hop
// discovery, the second sends the download, and the third answers the background ping.
const QString FarEnd1 = QStringLiteral("10.128.11.2");
const QString FarEnd2 = QStringLiteral("10.128.12.2");
const QString FarEnd3 = QStringLiteral("10.128.13.2");
// The same three values go to the lab script, which sets up the agent, and are typed into the
// assistant in step 7, so both sides agree on them.
const QString SnmpUser = QStringLiteral("journeyuser");
const QString SnmpAuth = QStringLiteral("journeyauth1");
const QString SnmpPriv = QStringLiteral("journeypriv1");
const QString RemoteUser = QStringLiteral("phone");
const quint16 RemotePort = 8000; // the default a new user keeps

// Known WAN traffic: datagrams of 1000 bytes (1042 on the wire) at fixed rates.
const int UploadPackets = 200;   // this machine -> far end 1
const int DownloadPackets = 100; // far end 2 -> this machine
// 200 packets of 1042 bytes give 208,400 bytes per second up, and 100 give 104,200 down. The
// factor of two keeps the directions apart: a program that swapped them would miss both targets by
// far more than the tolerance.
const double UploadRate = UploadPackets * KnownTraffic::WireBytes;
const double DownloadRate = DownloadPackets * KnownTraffic::WireBytes;

// An amount text ("1.5 MB") in bytes; -1 when it holds none.
double bytesOf(const QString &text)
{
    // The unit letter is required, so a plain byte count such as "512 B" does not match and is
    // reported as -1, just like text without a number.
    static const QRegularExpression amount(QStringLiteral("([0-9.]+)\\s*([KMGT])B"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return -1;
    // The place of the letter in "KMGT" plus one is the power of 1024. For "1.5 MB" the index is
    // 1, the power 2, and the result 1.5 * 1024 * 1024 = 1,572,864.
    const int power = QStringLiteral("KMGT").indexOf(m.captured(2)) + 1;
    double value = m.captured(1).toDouble();
    for (int i = 0; i < power; ++i)
        value *= 1024.0;
    return value;
}

// The tolerance is a fraction of the expected value and both ends count as inside. For a positive
// expectation, zero and negative values fall outside the default band, so a missing reading does
// not pass as a match.
bool near(double value, double expected, double tolerance = 0.2)
{
    return value >= expected * (1 - tolerance) && value <= expected * (1 + tolerance);
}

// (upload, download) in bytes per second from a tool tip's line for a target.
std::optional<std::pair<double, double>> toolTipRates(const QString &toolTip, const QString &name)
{
    // The multiline option lets ^ and $ match at each line of the tool tip, which may list several
    // targets. The name is escaped because it goes into a pattern, and the two spaces before the
    // down arrow are part of the expected format.
    const QRegularExpression line(QStringLiteral("^%1: ↑ (.+)  ↓ (.+)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(toolTip);
    // No line for the target is reported as nullopt, so a caller can tell "not listed" from
    // "listed with a rate of zero".
    if (!m.hasMatch())
        return std::nullopt;
    return std::make_pair(RateText::bytesPerSecond(m.captured(1)), RateText::bytesPerSecond(m.captured(2)));
}

int differingPixels(const QImage &a, const QImage &b)
{
    // Pictures of different sizes cannot be compared point by point, so the whole area of the
    // first one counts as different. If the first picture is null, that area is 0.
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// How many distinct colours a part of a picture holds (a drawn graph has many).
int coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    // Clipping keeps pixel() within the picture. An area that lies outside it or is empty leaves
    // nothing to loop over, and the count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Missing keys read as 0, so an empty object turns into a rectangle without width or height.
// QRect::isValid() is false for it, which step 10 uses to notice a tile without a graph.
QRect rectOf(const QJsonObject &object)
{
    return QRect(object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt(),
                 object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt());
}

// Holds what one run of the journey needs: the network, the desktop on it, the program and the
// flows of traffic, plus helpers that act as the user and read back what the program shows, logs
// and stores. Helpers that wait go through AppProcess::waitFor(), so the program's output keeps
// being read meanwhile. The state carries over from step to step, so the helpers depend on the
// order in which the test calls them.
class FirstDayJourney : public ::testing::Test
{
protected:
    // The checks that can skip the test come before anything is created. gtest runs TearDown()
    // after a skip or a failure here too, so the cleanup has to cope with any prefix of this
    // function having run.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes network namespaces and runs miniupnpd and snmpd in them";
        QString missing;
        if (!DesktopSession::toolsAvailable(true, &missing))
            GTEST_SKIP() << "needs " << missing.toStdString() << " for a desktop session with a tray host";
        // "command -v" is a shell built-in, hence the sh around it. A non-zero exit code means the
        // tool is not on the path.
        for (const char *tool : {"miniupnpd", "snmpd", "curl", "python3"})
            if (Command::run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("command -v ") + QLatin1String(tool)}).code != 0)
                GTEST_SKIP() << "needs " << tool;
        clock_.start();
        // The process id keeps the namespaces and the work directory of two runs at the same time
        // apart. With id 4321 the prefix is "cvj4321" and ns("app") gives "cvj4321-app".
        prefix_ = QStringLiteral("cvj%1").arg(::getpid());
        work_ = qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath()) + QLatin1Char('/') + prefix_;
        home_ = work_ + QStringLiteral("/user");
        report_ = work_ + QStringLiteral("/window-report.json");
        const Command::Result lab = Command::run({QStringLiteral("sh"), LabScript, QStringLiteral("up"), prefix_, work_, SnmpUser, SnmpAuth,
                                SnmpPriv});
        // Set before the result is checked: a script that failed halfway may already have made
        // some namespaces, and TearDown() must then still call "down".
        labUp_ = true;
        ASSERT_EQ(lab.code, 0) << "the test's network: " << lab.output.toStdString();
        DesktopSession::Options options;
        // The journey clicks the tray item in a panel, so the session has to start a tray host as
        // well.
        options.trayHost = true;
        desktop_ = std::make_unique<DesktopSession>(options);
        QString error;
        ASSERT_TRUE(desktop_->start(&error)) << "the desktop session: " << error.toStdString();
        timings_ << QStringLiteral("network and desktop: %1 s").arg(clock_.elapsed() / 1000.0, 0, 'f', 1);
    }

    void TearDown() override
    {
        // Undoes SetUp() from the inside out. Traffic, pings and the program run inside the
        // namespaces and end first; the program also needs the display, so the desktop follows it;
        // the network goes last.
        stopTraffic();
        for (auto &process : chatter_) {
            process->kill();
            // Waiting after the kill makes sure the ping has left its namespace before the script
            // removes it.
            process->waitForFinished(3000);
        }
        // Null when the test was skipped or failed before the first start.
        if (app_)
            app_->terminate();
        app_.reset();
        if (desktop_)
            desktop_->stop();
        // After a skip nothing was made, the flag is still false and the script is not run.
        if (labUp_)
            Command::run({QStringLiteral("sh"), LabScript, QStringLiteral("down"), prefix_});
        // Closes the last step. Its clock has been running through the cleanup above, so the time
        // printed for that step includes it.
        finishStep();
        if (!timings_.isEmpty())
            std::cout << "[ TIMES    ] " << timings_.join(QStringLiteral("; ")).toStdString() << "\n";
    }

    // Gives the full name of a namespace from its short one. The short names used here are "app"
    // for this machine, "rtr" for the router and "e2" for the second far end.
    QString ns(const QString &name) const { return prefix_ + QLatin1Char('-') + name; }

    // ---- Steps: names, pictures, failure messages ----

    void step(int number, const QString &name)
    {
        // Books the time of the previous step while its number and name are still in the fields;
        // after the next two assignments it would go to the wrong step.
        finishStep();
        stepNumber_ = number;
        stepName_ = name;
        stepClock_.start();
        std::cout << "[ STEP     ] " << number << " " << name.toStdString() << std::endl;
    }
    void finishStep()
    {
        // Number 0 means no step has begun. Because the clock is invalidated below, a second call
        // in a row adds no second entry.
        if (stepNumber_ > 0 && stepClock_.isValid())
            timings_ << QStringLiteral("%1 %2: %3 s").arg(stepNumber_).arg(stepName_).arg(stepClock_.elapsed() / 1000.0, 0, 'f', 1);
        stepClock_.invalidate();
    }
    QString pictureName() const
    {
        // The number is padded to two digits so the pictures sort in the order of the journey:
        // step 5 gives "journey-05-tray-live-view", ahead of "journey-10-history".
        return QStringLiteral("journey-%1-%2").arg(stepNumber_, 2, 10, QLatin1Char('0')).arg(stepName_);
    }
    // The screen, or the part of it a window covers (a picture of the window
    // alone comes out black for the translucent main window: no compositor).
    QImage shot(const QString &suffix = {}, const QString &window = {})
    {
        const QString name = suffix.isEmpty() ? pictureName() : pictureName() + QLatin1Char('-') + suffix;
        if (window.isEmpty())
            return desktop_->screenshot(name);
        // The picture is cropped to the window's frame, so coordinates in the returned image count
        // from the window's corner, as the rectangles in the window report do. If the window has
        // no valid geometry, the whole screen is saved instead.
        const QRect frame = desktop_->windowGeometry(window);
        QImage image = desktop_->screenshot();
        if (frame.isValid() && !image.isNull())
            image = image.copy(frame);
        image.save(DesktopSession::artefactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }
    // Which step failed, what it expected, and the program's last words.
    std::string where(const QString &expectation)
    {
        // The text after an assertion's << is evaluated only when the assertion fails, so this
        // screenshot and the log reading cost nothing in a passing run. Values a caller adds to
        // the expectation are read at that moment too, which is why messages can quote the last
        // state a wait saw.
        desktop_->screenshot(pictureName() + QStringLiteral("-failed"));
        // The two texts go into one arg() call, which replaces both markers in a single pass. A
        // percent sign with a digit inside the step name is then not taken for a marker.
        QString text = QStringLiteral("\nstep %1 (%2): expected %3\n").arg(stepNumber_).arg(stepName_, expectation);
        if (app_)
            text += QStringLiteral("--- program log (tail) ---\n") + app_->logTail(60) + QLatin1Char('\n');
        text += QStringLiteral("--- windows: %1\n").arg(desktop_->windowsNamed(QStringLiteral(".+")).join(QLatin1Char(' ')));
        // These logs lie in the work directory shared with the lab script. One that cannot be
        // opened is left out, and the last 1500 bytes are enough for the end of the story.
        for (const QString &log : {QStringLiteral("miniupnpd.log"), QStringLiteral("snmpd/log")}) {
            QFile file(work_ + QLatin1Char('/') + log);
            if (file.open(QIODevice::ReadOnly))
                text += QStringLiteral("--- %1 (tail) ---\n").arg(log) + QString::fromUtf8(file.readAll().right(1500));
        }
        return text.toStdString();
    }

    // ---- The program ----

    void startProgram()
    {
        // Used for both starts with the same home, so the second start finds the settings and data
        // the first one left. It returns void because the ASSERT macros require that.
        AppProcess::Options launch;
        launch.binary = Binary;
        launch.home = home_;
        QProcessEnvironment environment = desktop_->environment();
        // Tells the program where to write the window description that report() reads back.
        environment.insert(QStringLiteral("CORVANE_WINDOW_REPORT"), report_);
        launch.environment = environment;
        launch.hasEnvironment = true;
        // The program runs in the same namespace the upload starts from, so the known traffic
        // crosses its own interface as well as the router.
        launch.netns = ns(QStringLiteral("app"));
        app_ = std::make_unique<AppProcess>(launch);
        // Without this, the tiles of the first run could be read as those of the second until the
        // new program writes its own report.
        QFile::remove(report_);
        ASSERT_TRUE(app_->start()) << where(QStringLiteral("the program to start"));
        // The new AppProcess collects its own list of lines. An old mark would point somewhere
        // into that list, or past its end, and hide the first messages.
        sinceMark_ = 0;
    }
    // Log lines after the mark only count for waitForLog().
    void mark() { sinceMark_ = int(app_->lines().size()); }
    bool waitForLog(const QString &text, int timeoutMs = 15000)
    {
        // Looks through the lines since the mark on each check, so text that arrived before the
        // call still counts. This is why mark() belongs before the click or key that causes the
        // message: set afterwards, it could step over a quick answer.
        return app_->waitFor([&] {
            const QStringList lines = app_->lines();
            for (int i = sinceMark_; i < lines.size(); ++i)
                if (lines.at(i).contains(text))
                    return true;
            return false;
        }, timeoutMs);
    }
    QString lastLogLine(const QString &text)
    {
        // Searches backwards through the whole log and ignores the mark. Callers want the newest
        // state, such as the latest dashboard figures, and get an empty string if there is none
        // yet.
        const QStringList lines = app_->lines();
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(text))
                return *it;
        return {};
    }
    // Waits with the program's output drained.
    void pause(int ms) { app_->waitFor([] { return false; }, ms); }
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs) { return app_->waitFor(condition, timeoutMs); }

    // Reads the file again on each call, so the checks see what the program has written to disk
    // rather than what it holds in memory. Repeated calls inside waitUntil() follow its changes.
    QVariantMap settings() const { return PropertyList::readFile(app_->settingsPath()).toMap(); }
    QVariantList storedTargets() const { return settings().value(QStringLiteral("ConfigurationTargets")).toList(); }
    // Returns the first stored target the predicate accepts. With no match the map is empty, so a
    // value looked up in it becomes an empty string; callers use that as "not stored yet".
    QVariantMap storedTarget(const std::function<bool(const QVariantMap &)> &which) const
    {
        for (const QVariant &t : storedTargets())
            if (which(t.toMap()))
                return t.toMap();
        return {};
    }
    // Keeps the order of the file, so comparing two of these lists also notices targets that
    // changed places.
    QStringList storedTargetUuids() const
    {
        QStringList uuids;
        for (const QVariant &t : storedTargets())
            uuids << t.toMap().value(QStringLiteral("TargetUuid")).toString();
        return uuids;
    }
    QString storedUuid(const QString &type) const
    {
        // Finds the first target of the type. That is enough here, as the journey looks up one
        // "upnp", one "local" and one "snmp" target.
        return storedTarget([&](const QVariantMap &t) { return t.value(QStringLiteral("TargetType")).toString() == type; })
            .value(QStringLiteral("TargetUuid"))
            .toString();
    }

    // The main window as the program describes it after each poll tick.
    QJsonObject report() const
    {
        QFile file(report_);
        // A file that is missing, or is read while half written and so does not parse, gives an
        // empty object. A caller that polls just sees no tile and tries again at the next check.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QJsonObject tile(const QString &uuid) const
    {
        // Reads the report anew, so two calls can describe two different poll ticks. Keep the
        // returned object when several values must belong together.
        for (const QJsonValue &value : report().value(QStringLiteral("tiles")).toArray())
            if (value.toObject().value(QStringLiteral("uuid")).toString() == uuid)
                return value.toObject();
        return {};
    }
    static bool showsKnownTraffic(const QJsonObject &tile)
    {
        // Both directions must fit at once: 166,720 to 250,080 bytes per second up and 83,360 to
        // 125,040 down. The bands do not overlap, so exchanged figures fail.
        return near(RateText::bytesPerSecond(tile.value(QStringLiteral("upRate")).toString()), UploadRate)
               && near(RateText::bytesPerSecond(tile.value(QStringLiteral("downRate")).toString()), DownloadRate);
    }
    static std::string describe(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    // ---- Input ----

    void focus(const QString &window)
    {
        const QRect g = desktop_->windowGeometry(window);
        // Puts the pointer in the top strip of the window, halfway across and 8 pixels down, so it
        // rests over this window while keys are sent.
        if (g.isValid())
            desktop_->mouseMove(g.left() + g.width() / 2, g.top() + 8);
        desktop_->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // windowactivate asks a window manager, and this session has none. windowfocus sets the X
        // input focus directly, so the keys that follow depend on this call.
        desktop_->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        pause(300);
    }
    void key(const QString &keys, int settleMs = 350)
    {
        // The keys go to whatever has the focus, so call focus() for the window first. The pause
        // afterwards gives the program time to act before the next input.
        desktop_->key(keys);
        pause(settleMs);
    }
    void type(const QString &text)
    {
        desktop_->typeText(text);
        pause(200);
    }
    // A click at a point of a window, given from its bottom-right corner.
    void clickFromBottomRight(const QString &window, int fromRight, int fromBottom)
    {
        // The size is read at each click, so the point stays on a button in the lower right corner
        // when pages differ in size. Passing the width minus 30 as the distance from the right
        // gives x = 30, which is how step 6 reaches a point near the left edge.
        const QRect g = desktop_->windowGeometry(window);
        desktop_->clickInWindow(window, QPoint(g.width() - fromRight, g.height() - fromBottom));
        pause(400);
    }

    // ---- The tray ----

    StatusNotifierItemReader trayItem(int timeoutMs = 20000)
    {
        // After a timeout the list is empty and a default reader is returned; the tool tip checks
        // that follow then run into their own time limit with a full message.
        const QStringList items = desktop_->statusNotifierItems(1, timeoutMs);
        return items.isEmpty() ? StatusNotifierItemReader() : StatusNotifierItemReader(items.first());
    }
    // The main window: a click on the tray item in the panel (its first item, at its left end).
    QString openMainWindow()
    {
        // Alerts are titled "Corvane" too: the main window is the one a click
        // on the item added, or the largest one already shown.
        const QStringList before = desktop_->windowsNamed(QStringLiteral("^Corvane$"));
        // The remembered id is used only while a window with that title still has it. An id left
        // from the first run is no longer listed after the restart, so the search goes on below.
        if (before.contains(mainWindow_))
            return mainWindow_;
        QString largest;
        // 64 bits wide, as is the product below, so the area of a large window cannot overflow.
        qint64 largestArea = 0;
        for (const QString &id : before) {
            const QRect r = desktop_->windowGeometry(id);
            if (r.isValid() && qint64(r.width()) * r.height() > largestArea) {
                largest = id;
                largestArea = qint64(r.width()) * r.height();
            }
        }
        // The limit is 150,000 square pixels. An alert of 400 by 200 has 80,000 and is not
        // mistaken for the main window, so the tray gets clicked in that case.
        if (!largest.isEmpty() && largestArea > 500 * 300)
            return mainWindow_ = largest;
        desktop_->click(12, 13);
        // Passing the earlier list makes the wait accept only a window that was not there before
        // the click, which rules out an alert already on the screen. An empty result reaches the
        // caller, who checks for it.
        mainWindow_ = desktop_->waitForNewWindow(QStringLiteral("^Corvane$"), before, 10000);
        return mainWindow_;
    }

    // ---- The network ----

    void startTraffic(const QString &fromNs, const QString &to, int packetsPerSecond)
    {
        // Both directions are started through the same traffic_ object, so a single stopTraffic()
        // ends them together.
        traffic_.start(ns(fromNs), {to}, packetsPerSecond);
    }
    void startPing(const QString &to)
    {
        auto process = std::make_unique<QProcess>();
        // -q limits ping to its summary, so an endless run does not pile up output that nobody
        // reads.
        process->start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns(QStringLiteral("app")),
                                              QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-i"),
                                              QStringLiteral("0.5"), to});
        process->waitForStarted();
        // The process has to be kept: the destructor of a QProcess kills its child, and the line
        // would fall silent.
        chatter_.push_back(std::move(process));
    }
    void stopTraffic() { traffic_.stop(); }

    // An HTTP GET with digest authentication from another device of the LAN
    // (the router's namespace): status and body.
    std::pair<int, QByteArray> get(const QString &path, bool credentials = true)
    {
        // curl appends a newline and the status code after the body, so one output carries both.
        // It gives up after 5 seconds, and a connection that fails leaves code 000, which becomes
        // 0.
        QStringList command{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns(QStringLiteral("rtr")),
                            QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("5"),
                            QStringLiteral("-w"), QStringLiteral("\n%{http_code}")};
        if (credentials)
            command << QStringLiteral("--digest") << QStringLiteral("-u") << RemoteUser + QLatin1Char(':') + remotePassword_;
        command << QStringLiteral("http://%1:%2%3").arg(ThisMachine).arg(RemotePort).arg(path);
        const Command::Result r = Command::run(command);
        // Cuts at the last newline, because the body may contain newlines of its own. "{...}"
        // followed by a newline and "200" gives the status 200 and the body "{...}".
        const qsizetype cut = r.output.lastIndexOf(QLatin1Char('\n'));
        return {r.output.mid(cut + 1).trimmed().toInt(), r.output.left(cut).toUtf8()};
    }
    QJsonObject json(const QString &path)
    {
        const auto answer = get(path);
        // Any status other than 200 gives an empty object, whose values read as false, 0 or empty
        // text. A caller can therefore poll it until the expected value appears.
        return answer.first == 200 ? QJsonDocument::fromJson(answer.second).object() : QJsonObject();
    }

    // The history window's last manual draw of the router: steps and totals
    // (down, up; "~" marks totals holding usage estimated for a time away).
    struct Draw {
        // Stays at -1 until a drawing has been read from the log. refreshHistory() uses this as
        // its "not yet" and returns it unchanged after a timeout.
        int steps = -1;
        double down = -1;
        double up = -1;
        QString line;
    };
    // Moves the history window off the panel (without a window manager it opens
    // over it, as a user would drag it), picks "Usage" in its toolbar and refreshes it.
    Draw usageInHistory(const QString &window)
    {
        desktop_->xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("320")});
        pause(1000);
        // The click is given from the window's corner, so it is independent of the move; the pause
        // before it lets the window settle at its new place.
        desktop_->clickInWindow(window, QPoint(367, 36));
        pause(500);
        return refreshHistory(window);
    }
    Draw refreshHistory(const QString &window)
    {
        focus(window);
        // The mark comes before F5 so that an earlier drawing of the same window, still in the
        // log, is not read as the result of this refresh.
        mark();
        key(QStringLiteral("F5"));
        // The download total comes first in the message and the upload second. "12 steps, totals
        // Σ↓1.5 MB Σ↑3.0 MB (4 ms)" gives 12 steps, 1,572,864 bytes down and 3,145,728 up. The
        // markers before the arrows are optional and are not part of the amounts.
        const QRegularExpression drawn(
            QStringLiteral("History window '%1': [^:]+: (\\d+) steps, totals ~?Σ?↓(.+) ~?Σ?↑(.+) \\(\\d+ ms\\)$")
                .arg(QRegularExpression::escape(RouterName)));
        Draw draw;
        waitUntil([&] {
            const QStringList lines = app_->lines();
            // The loop goes on after a match, so if several drawings were logged since the mark,
            // the newest one is returned.
            for (int i = sinceMark_; i < lines.size(); ++i) {
                const QRegularExpressionMatch m = drawn.match(lines.at(i));
                if (m.hasMatch())
                    draw = {m.captured(1).toInt(), bytesOf(m.captured(2)), bytesOf(m.captured(3)), lines.at(i)};
            }
            return draw.steps >= 0;
        }, 15000);
        return draw;
    }

    // Declared before app_, so even without TearDown() the program object would be destroyed
    // first: members are destroyed in reverse order of declaration.
    std::unique_ptr<DesktopSession> desktop_;
    // The main window once a click opened it (its X window stays while it is hidden).
    QString mainWindow_;
    std::unique_ptr<AppProcess> app_;
    KnownTraffic traffic_;
    std::vector<std::unique_ptr<QProcess>> chatter_;
    // work_ is the directory shared with the lab script. home_ and report_ lie inside it, which
    // keeps the program's files separate from those of other runs.
    QString prefix_, work_, home_, report_;
    // The process id makes the text specific to this run. Step 8 searches the settings file for
    // it, and a chance match is very unlikely.
    QString remotePassword_ = QStringLiteral("journey-%1-remote").arg(::getpid());
    bool labUp_ = false;
    // An index into app_->lines(): the first line that counts for waitForLog() and for the loops
    // that scan the log themselves.
    int sinceMark_ = 0;
    int stepNumber_ = 0;
    QString stepName_;
    // clock_ times the setup of the network and desktop, while stepClock_ is restarted for each
    // step.
    QElapsedTimer clock_, stepClock_;
    QStringList timings_;
};

// One long test, because each step works on what the one before left: the targets, the settings,
// the running traffic, the counted bytes. ASSERT is used where the following steps could not go
// on, EXPECT where the rest can still tell something.
TEST_F(FirstDayJourney, FromTheFirstStartToQuittingAndBack)
{
    // The home is new: no targets, no choices made. Two settings tie the
    // program to the test's network: hop discovery probes towards far end 1
    // (never a public host), and the dashboard logs the figures it shows.
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/config/Corvane")));
    // Must be written before the first start for the program to find it. HasSetPreferences is not
    // among the values; step 4 waits for the setup to store it.
    ASSERT_TRUE(PropertyList::writeFileAtomically(home_ + QStringLiteral("/config/Corvane/com.ostrel.Corvane.plist"),
                                                  QVariantMap{{QStringLiteral("ConnectionQualityTracerouteAddress"), FarEnd1},
                                                              {QStringLiteral("DashboardLogFigures"), true}}));

    // A line is never silent: a ping every half second to far end 3 (under
    // 200 bytes a second each way) is its background chatter, which the
    // router search needs to see the router's counters move.
    startPing(FarEnd3);

    // ---- 1. The first start opens the setup by itself ----
    step(1, QStringLiteral("first-start"));
    startProgram();
    const QString setup = desktop_->waitForWindow(QStringLiteral("^Corvane Setup$"), 30000);
    ASSERT_FALSE(setup.isEmpty()) << where(QStringLiteral("the first-time setup window to open by itself"));
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: page intro"))) << where(QStringLiteral("the introduction page"));
    pause(500);
    shot({}, setup);

    // ---- 2. It finds the router ----
    step(2, QStringLiteral("router-found"));
    // One mark serves the three waits of this step. The row and the count can be logged in quick
    // succession or in either order, and neither is missed.
    mark();
    clickFromBottomRight(setup, 50, 22); // Next
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: page searchingForRouters"), 5000))
        << where(QStringLiteral("Next to open the router search"));
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: router row 0: Journey Router, Reporting Bandwidth"), 40000))
        << where(QStringLiteral("the router listed as reporting bandwidth"));
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: count \"1 router found, 1 reporting bandwidth.\""), 20000))
        << where(QStringLiteral("the count of routers found"));
    pause(500);
    shot({}, setup);

    // ---- 3. Usage and dashboard choices ----
    step(3, QStringLiteral("setup-choices"));
    mark();
    // Next sits at the same point on the following pages, so each click has to wait for the log to
    // name the new page. A click sent too early could land on the page still showing.
    clickFromBottomRight(setup, 50, 22);
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: page bandwidthOptions"), 5000)) << where(QStringLiteral("the usage page"));
    shot(QStringLiteral("usage"), setup);
    mark();
    clickFromBottomRight(setup, 50, 22);
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: page internetDashboardOptions"), 5000))
        << where(QStringLiteral("the dashboard page"));
    // The dashboard stays on; a click on its second box turns the periodic
    // network-quality test off.
    desktop_->clickInWindow(setup, QPoint(28, 115));
    pause(400);
    shot(QStringLiteral("dashboard"), setup);
    mark();
    clickFromBottomRight(setup, 50, 22);
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: page finish"), 5000)) << where(QStringLiteral("the finish page"));
    shot(QStringLiteral("finish"), setup);

    // ---- 4. Finish ----
    step(4, QStringLiteral("finished"));
    mark();
    clickFromBottomRight(setup, 50, 22); // Finish
    ASSERT_TRUE(waitForLog(QStringLiteral("First-time setup: finished, 7 targets added"), 10000))
        << where(QStringLiteral("Finish to add the router, the machine's interface and five latency monitors"));
    EXPECT_TRUE(desktop_->waitForWindowGone(setup, 10000)) << where(QStringLiteral("the setup window to close"));
    // The log line above can come before the file is written. The snapshot below is taken only
    // once this flag is on disk.
    ASSERT_TRUE(waitUntil([&] { return settings().value(QStringLiteral("HasSetPreferences")).toBool(); }, 10000))
        << where(QStringLiteral("the choices to be stored"));
    shot();
    // A single snapshot, so the checks of the setup's choices look at the same state of the file.
    const QVariantMap chosen = settings();
    // These two uuids identify the tiles, the API's targets and the stored settings for the rest
    // of the journey.
    const QString routerUuid = storedUuid(QStringLiteral("upnp"));
    const QString localUuid = storedUuid(QStringLiteral("local"));
    ASSERT_FALSE(routerUuid.isEmpty()) << where(QStringLiteral("a UPnP target for the router"));
    EXPECT_EQ(storedTarget([&](const QVariantMap &t) { return t.value(QStringLiteral("TargetUuid")) == routerUuid; })
                  .value(QStringLiteral("TargetDescription"))
                  .toString(),
              RouterName);
    EXPECT_EQ(chosen.value(QStringLiteral("InternetGatewayTargetUuid")).toString(), routerUuid);
    EXPECT_TRUE(chosen.value(QStringLiteral("UsageMonitorEnabled")).toBool());
    // The key has to match the stored spelling letter for letter, or the lookup returns an empty
    // string.
    EXPECT_EQ(chosen.value(QStringLiteral("UsageMonitorConfiguraitonTargetUuid")).toString(), routerUuid);
    EXPECT_TRUE(chosen.value(QStringLiteral("DashboardEnabled")).toBool());
    EXPECT_FALSE(chosen.value(QStringLiteral("DashboardPeriodicNetworkQualityEnabled")).toBool())
        << where(QStringLiteral("the periodic test turned off on the dashboard page"));
    EXPECT_TRUE(QFile::exists(home_ + QStringLiteral("/config/autostart/com.ostrel.corvane4.launchAtLoginHelper.desktop")))
        << where(QStringLiteral("launch at login, left on, to write the autostart entry"));

    // ---- 5. The tray shows the live view ----
    step(5, QStringLiteral("tray-live-view"));
    const StatusNotifierItemReader tray = trayItem();
    QString tip;
    ASSERT_TRUE(waitUntil([&] {
        // tip lives outside the lambda so that the failure message can quote the last tool tip
        // seen.
        tip = tray.toolTip();
        const auto rates = toolTipRates(tip, RouterName);
        // 20,000 bytes per second leaves ample room above the background ping and is less than a
        // fifth of the download rate, so an idle line cannot be confused with the known traffic.
        return rates && rates->first >= 0 && rates->first < 20000 && rates->second >= 0 && rates->second < 20000;
    }, 30000)) << where(QStringLiteral("the tray's tool tip to show the idle router: ") + tip);
    // The idle picture has to be taken before the traffic starts; the comparison below needs both
    // states.
    const QImage idleIcon = tray.icon(64);
    idleIcon.save(DesktopSession::artefactsDir() + QLatin1Char('/') + pictureName() + QStringLiteral("-icon-idle.png"));
    startTraffic(QStringLiteral("app"), FarEnd1, UploadPackets);
    startTraffic(QStringLiteral("e2"), ThisMachine, DownloadPackets);
    // Starts after both flows. The byte limits in steps 9 and 10 are worked out from this clock.
    QElapsedTimer trafficClock;
    trafficClock.start();
    QImage busyIcon;
    ASSERT_TRUE(waitUntil([&] {
        tip = tray.toolTip();
        const auto rates = toolTipRates(tip, RouterName);
        return rates && near(rates->first, UploadRate) && near(rates->second, DownloadRate);
    }, 30000)) << where(QStringLiteral("the tray to show the known WAN traffic: ") + tip);
    // Taken only after the tool tip shows the rates, so the program has already measured the
    // traffic when the picture is read.
    busyIcon = tray.icon(64);
    busyIcon.save(DesktopSession::artefactsDir() + QLatin1Char('/') + pictureName() + QStringLiteral("-icon-traffic.png"));
    EXPECT_GT(differingPixels(idleIcon, busyIcon), 20) << where(QStringLiteral("the tray picture to follow the traffic"));
    shot();

    // ---- 6. A click on the tray opens the main window ----
    step(6, QStringLiteral("main-window"));
    const QString mainWindow = openMainWindow();
    ASSERT_FALSE(mainWindow.isEmpty()) << where(QStringLiteral("a click on the tray item to open the main window"));
    ASSERT_TRUE(waitUntil([&] { return showsKnownTraffic(tile(routerUuid)); }, 20000))
        << where(QStringLiteral("the router's tile to show the known traffic: ") + QString::fromStdString(describe(tile(routerUuid))));
    // The packets cross this machine's interface and the router's WAN side alike, so the same
    // bands apply to both tiles.
    ASSERT_TRUE(waitUntil([&] { return showsKnownTraffic(tile(localUuid)); }, 20000))
        << where(QStringLiteral("this machine's tile to show the known traffic: ") + QString::fromStdString(describe(tile(localUuid))));
    pause(1000);
    shot(QStringLiteral("collapsed"), mainWindow);
    // The tiles sit under the "Monitors" disclosure, above the footer: a click opens them.
    if (!report().value(QStringLiteral("showMonitors")).toBool())
        clickFromBottomRight(mainWindow, desktop_->windowGeometry(mainWindow).width() - 30, 41);
    // The report is written after a poll tick and therefore trails the click, hence a wait instead
    // of a single look.
    ASSERT_TRUE(waitUntil([&] { return report().value(QStringLiteral("showMonitors")).toBool(); }, 10000))
        << where(QStringLiteral("a click on \"Monitors\" to show the tiles"));
    pause(3000);
    const QImage window = shot({}, mainWindow);
    const QJsonObject routerTile = tile(routerUuid);
    ASSERT_TRUE(routerTile.contains(QStringLiteral("graph"))) << where(QStringLiteral("the router's tile to draw a graph"));
    // The graph's rectangle counts from the window's corner, and so does the cropped picture. An
    // area filled with one flat colour would count as 1.
    EXPECT_GT(coloursIn(window, rectOf(routerTile.value(QStringLiteral("graph")).toObject())), 8)
        << where(QStringLiteral("the router's graph to be drawn"));
    // The dashboard measures each hop of the line to the far ends.
    static const QRegularExpression hop(QStringLiteral("(\\w+)=(-?\\d+)us,lost (\\d+)/(\\d+)"));
    // Reads only the newest figures. An entry such as "x=1200us,lost 0/6" counts; one with -1us,
    // with a lost probe or with fewer than five probes does not. The "internet" entry is left out,
    // and exactly five others must pass.
    const auto allHopsMeasured = [&] {
        const QString line = lastLogLine(QStringLiteral("Dashboard figures: "));
        int measured = 0;
        for (auto it = hop.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(1) != QLatin1String("internet") && m.captured(2).toLongLong() >= 0 && m.captured(3).toInt() == 0
                && m.captured(4).toInt() >= 5)
                ++measured;
        }
        return measured == 5;
    };
    // Five probes per hop take time to collect, which is why this wait is longer than the others
    // in the step.
    EXPECT_TRUE(waitUntil(allHopsMeasured, 60000))
        << where(QStringLiteral("the dashboard to measure the local network, the provider and the three far ends: ")
                 + lastLogLine(QStringLiteral("Dashboard figures: ")));
    shot(QStringLiteral("dashboard"), mainWindow);

    // ---- 7. The configuration assistant adds the router's SNMP interface ----
    step(7, QStringLiteral("assistant-snmpv3"));
    focus(mainWindow);
    // This mark holds until the device row has been chosen, because the search for its number
    // below goes through the lines logged since here.
    mark();
    key(QStringLiteral("alt+a"));
    const QString assistant = desktop_->waitForWindow(QStringLiteral("^Configuration Assistant$"), 10000);
    ASSERT_FALSE(assistant.isEmpty()) << where(QStringLiteral("Alt+A in the main window to open the configuration assistant"));
    pause(500);
    focus(assistant);
    ASSERT_TRUE(waitForLog(QStringLiteral("page targetTypeView"))) << where(QStringLiteral("the target type page"));
    key(QStringLiteral("alt+b"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page searchForDevicesView"))) << where(QStringLiteral("the device search page"));
    // Waits for the router to be listed before the row numbers are read, since a device found
    // later could move the rows.
    ASSERT_TRUE(waitForLog(QStringLiteral("kind 1 Journey Router"), 30000)) << where(QStringLiteral("the router among the devices"));
    int manualRow = -1;
    {
        const QRegularExpression row(QStringLiteral("device row (\\d+): kind \\d+ Add Network Device$"));
        // Runs through all lines since the mark and keeps the last match, so a row that was logged
        // again under a new number counts with its newest one.
        for (const QString &line : app_->lines().mid(sinceMark_))
            if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
                manualRow = m.captured(1).toInt();
    }
    ASSERT_GE(manualRow, 0) << where(QStringLiteral("an \"Add Network Device\" row"));
    shot(QStringLiteral("devices"), assistant);
    key(QStringLiteral("alt+d"));
    // Goes to the top first, so the count starts at row 0 whatever was selected. For row 3 the
    // loop below then presses Down three times.
    key(QStringLiteral("Home"));
    for (int i = 0; i < manualRow; ++i)
        key(QStringLiteral("Down"), 150);
    mark();
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page snmpHostnameView"))) << where(QStringLiteral("the SNMP device page"));
    // Text goes to the field that has the focus, so each type() on this page comes after the Alt
    // key that leads to its field. Changing the order would put a value into the wrong one.
    key(QStringLiteral("alt+h"));
    type(RouterLan);
    key(QStringLiteral("alt+3"));
    key(QStringLiteral("alt+u"));
    type(SnmpUser);
    key(QStringLiteral("alt+l"));
    key(QStringLiteral("End"));
    key(QStringLiteral("alt+a"));
    key(QStringLiteral("alt+t"));
    type(SnmpAuth);
    key(QStringLiteral("alt+e"));
    key(QStringLiteral("alt+r"));
    type(SnmpPriv);
    shot(QStringLiteral("snmpv3"), assistant);
    key(QStringLiteral("alt+n"), 3000); // Check
    shot(QStringLiteral("checked"), assistant);
    // The earlier Alt+N only checks the agent and the next one moves on, so the mark is set
    // between them, after the check has had its three seconds.
    mark();
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page interfaceView"), 10000)) << where(QStringLiteral("the agent's interfaces"));
    pause(6000);
    shot(QStringLiteral("interfaces"), assistant);
    mark();
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page validateView"), 10000)) << where(QStringLiteral("the preview page"));
    pause(6000);
    shot(QStringLiteral("preview"), assistant);
    mark();
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(waitForLog(QStringLiteral("page finalizeView"), 10000)) << where(QStringLiteral("the last page"));
    key(QStringLiteral("alt+n"));
    ASSERT_TRUE(desktop_->waitForWindowGone(assistant, 10000)) << where(QStringLiteral("the assistant to close on Finish"));
    // The window can close before the file is written, so the new target is awaited on disk before
    // its uuid is read.
    ASSERT_TRUE(waitUntil([&] { return !storedUuid(QStringLiteral("snmp")).isEmpty(); }, 10000))
        << where(QStringLiteral("an SNMP target stored"));
    const QString snmpUuid = storedUuid(QStringLiteral("snmp"));
    {
        // Searches the raw bytes instead of the parsed values, so a pass phrase would be found
        // wherever in the file it stood.
        const QByteArray raw = [&] {
            QFile file(app_->settingsPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The user name must be there, which also shows that the file was read and that its text
        // can be searched. An empty file would let the two checks below pass for nothing.
        EXPECT_TRUE(raw.contains(SnmpUser.toUtf8()));
        EXPECT_FALSE(raw.contains(SnmpAuth.toUtf8())) << "pass phrases belong in the Secret Service";
        EXPECT_FALSE(raw.contains(SnmpPriv.toUtf8())) << "pass phrases belong in the Secret Service";
    }
    // The WAN interface carries the known traffic, as the router's UPnP counters do.
    const QString mainAgain = openMainWindow();
    ASSERT_FALSE(mainAgain.isEmpty()) << where(QStringLiteral("the main window again"));
    EXPECT_TRUE(waitUntil([&] { return showsKnownTraffic(tile(snmpUuid)); }, 40000))
        << where(QStringLiteral("the SNMP tile to show the known traffic: ") + QString::fromStdString(describe(tile(snmpUuid))));
    shot({}, mainAgain);

    // ---- 8. Preferences: the refresh interval and remote access ----
    step(8, QStringLiteral("preferences"));
    focus(mainAgain);
    key(QStringLiteral("ctrl+comma"));
    const QString prefs = desktop_->waitForWindow(QStringLiteral("^Corvane Preferences$"), 10000);
    ASSERT_FALSE(prefs.isEmpty()) << where(QStringLiteral("Ctrl+, to open the preferences"));
    focus(prefs);
    key(QStringLiteral("ctrl+3"));
    key(QStringLiteral("alt+r"));
    key(QStringLiteral("Up")); // 1 second -> 0.5 seconds
    shot(QStringLiteral("display"), prefs);
    key(QStringLiteral("ctrl+5"));
    key(QStringLiteral("alt+a")); // authentication on
    key(QStringLiteral("alt+u"));
    // Selects what is in the field, so the typed name replaces it instead of being added to it.
    key(QStringLiteral("ctrl+a"));
    type(RemoteUser);
    key(QStringLiteral("Tab"));
    key(QStringLiteral("alt+p"));
    type(remotePassword_);
    key(QStringLiteral("Tab"));
    // Comes after the name and password, so the credentials are already filled in when remote
    // access is switched on.
    key(QStringLiteral("alt+e")); // remote access on
    pause(1500);
    shot(QStringLiteral("remote"), prefs);
    EXPECT_TRUE(waitUntil([&] { return settings().value(QStringLiteral("RefreshInterval")).toInt() == 500; }, 5000))
        << where(QStringLiteral("the refresh interval stored as 500 ms: ") + settings().value(QStringLiteral("RefreshInterval")).toString());
    EXPECT_TRUE(settings().value(QStringLiteral("RemoteEnabled")).toBool()) << where(QStringLiteral("remote access on"));
    {
        QFile file(app_->settingsPath());
        // The open is asserted, because an unreadable file would contain no password either and
        // the check below would mean nothing.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(remotePassword_.toUtf8())) << "the password belongs in the Secret Service";
    }
    key(QStringLiteral("ctrl+w"));
    desktop_->waitForWindowGone(prefs, 3000);

    // ---- 9. A browser-free check of the JSON API with curl --digest ----
    step(9, QStringLiteral("remote-json"));
    // While the server is not listening yet, get() gives 0 and the wait goes on. The 401 shows
    // both that it is up and that it refuses a request without credentials.
    ASSERT_TRUE(waitUntil([&] { return get(QStringLiteral("/api/v1/configuration"), false).first == 401; }, 10000))
        << where(QStringLiteral("the server to ask for credentials"));
    const QJsonObject configuration = json(QStringLiteral("/api/v1/configuration"));
    ASSERT_FALSE(configuration.isEmpty()) << where(QStringLiteral("the configuration with the user's credentials"));
    EXPECT_EQ(configuration.value(QStringLiteral("settings")).toObject().value(QStringLiteral("refreshInterval")).toInt(), 500);
    QStringList served;
    for (const QJsonValue &t : configuration.value(QStringLiteral("monitoredTargets")).toArray())
        served << t.toObject().value(QStringLiteral("uuid")).toString();
    EXPECT_TRUE(served.contains(routerUuid) && served.contains(snmpUuid) && served.contains(localUuid))
        << where(QStringLiteral("the served targets to hold the router, the SNMP interface and this machine"));
    // The figures the tile shows are the ones served.
    const QString mainForJson = openMainWindow();
    bool same = false;
    QJsonObject details, shown;
    // The tile and the API are read one after the other, and with a refresh of 500 ms a tick can
    // fall in between and make them differ. Up to 20 attempts, 250 ms apart, find a moment when
    // both show the same tick.
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
        shown = tile(routerUuid);
        details = json(QStringLiteral("/api/v1/latestDetails/") + routerUuid);
        // The API's "in" is the tile's download and "out" its upload. The texts must be equal, and
        // the rates must also fit the known traffic, so two equal but empty answers do not pass.
        same = shown.value(QStringLiteral("downRate")).toString() == details.value(QStringLiteral("inBytesFormatted")).toString()
               && shown.value(QStringLiteral("upRate")).toString() == details.value(QStringLiteral("outBytesFormatted")).toString()
               && near(RateText::bytesPerSecond(details.value(QStringLiteral("outBytesFormatted")).toString()), UploadRate)
               && near(RateText::bytesPerSecond(details.value(QStringLiteral("inBytesFormatted")).toString()), DownloadRate);
        if (!same)
            pause(250);
    }
    EXPECT_TRUE(same) << where(QStringLiteral("the API's figures to be the tile's: tile ") + QString::fromStdString(describe(shown))
                               + QStringLiteral(" api ") + QString::fromStdString(describe(details)));
    const QJsonObject usage = json(QStringLiteral("/api/v1/usageMonitorData"));
    EXPECT_TRUE(usage.value(QStringLiteral("usageMonitorEnabled")).toBool()) << where(QString::fromStdString(describe(usage)));
    EXPECT_EQ(usage.value(QStringLiteral("usageMonitorTargetDescription")).toString(), RouterName);
    const double usedUp = usage.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble();
    const double elapsed = trafficClock.elapsed() / 1000.0;
    // After 100 seconds of traffic at least 208,400 * 85 * 0.8 = 14,171,200 bytes must have been
    // counted. The 15 seconds allow for counters that lag behind.
    EXPECT_GE(usedUp, UploadRate * (elapsed - 15) * 0.8)
        << where(QStringLiteral("the usage monitor to count the upload since the traffic started ")
                 + QString::fromStdString(describe(usage)));
    // At 100 seconds the upper limit is 208,400 * 105 * 1.2 + 1,000,000 = 27,258,400 bytes. It
    // would catch traffic that is counted twice.
    EXPECT_LE(usedUp, UploadRate * (elapsed + 5) * 1.2 + 1e6) << describe(usage);
    if (!mainForJson.isEmpty())
        shot({}, mainForJson);

    // ---- 10. The history window after the minute tick ----
    step(10, QStringLiteral("history"));
    // The tick comes at second 59 of each minute; the traffic runs for at least 30 s before it.
    const qint64 ranBeforeTick = [&] {
        // Works out how many seconds the traffic will have run at the tick to wait for. At second
        // 20 after 10 s of traffic it is 10 + 39 = 49. At second 50 it would be 19, less than 30,
        // so the next minute's tick is taken: 79. A tick less than 3 seconds away is passed over.
        const QDateTime now = QDateTime::currentDateTime();
        qint64 untilTick = 59 - now.time().second();
        if (untilTick < 3)
            untilTick += 60;
        const qint64 ran = trafficClock.elapsed() / 1000 + untilTick;
        return ran < 30 ? ran + 60 : ran;
    }();
    // Waits until 3 seconds after that tick, which leaves the program time to store the minute.
    // For 49 with 10 s gone, that is 42 seconds.
    pause(int(ranBeforeTick * 1000 - trafficClock.elapsed()) + 3000);
    const QString mainForHistory = openMainWindow();
    ASSERT_FALSE(mainForHistory.isEmpty()) << where(QStringLiteral("the main window"));
    // The tile's rectangle is read again here, as the window may have been laid out anew since
    // step 6. It counts from the window's corner, so the frame's position is added below to get
    // points on the screen.
    const QRect graph = rectOf(tile(routerUuid).value(QStringLiteral("graph")).toObject());
    const QRect frame = desktop_->windowGeometry(mainForHistory);
    ASSERT_TRUE(graph.isValid() && frame.isValid()) << where(QStringLiteral("the router tile's graph on the screen"));
    // The graph's toolbar slides in under the pointer; its fifth button opens the history.
    desktop_->mouseMove(frame.x() + graph.center().x(), frame.y() + graph.center().y());
    pause(400);
    desktop_->mouseMove(frame.x() + graph.center().x() + 2, frame.y() + graph.top() + 12);
    pause(800);
    shot(QStringLiteral("toolbar"), mainForHistory);
    // Skips a margin of 6 pixels and four buttons of 24, then goes 11 into the fifth: 113 pixels
    // from the graph's left edge.
    desktop_->click(frame.x() + graph.x() + 6 + 4 * 24 + 11, frame.y() + graph.y() + 11);
    const QString history = desktop_->waitForWindow(QStringLiteral("^History for Journey Router$"), 10000);
    ASSERT_FALSE(history.isEmpty()) << where(QStringLiteral("the tile's history button to open the router's history"));
    // It opens on average speeds: "Usage" shows the bytes of each step and their sum.
    const Draw first = usageInHistory(history);
    ASSERT_GE(first.steps, 1) << where(QStringLiteral("a refresh of the history window to draw its steps"));
    // Counts from the tick, not from now, because traffic after the last tick need not be in the
    // history yet. With 49 seconds the minimum is 208,400 * 39 * 0.7 = 5,689,320 bytes.
    EXPECT_GE(first.up, UploadRate * (ranBeforeTick - 10) * 0.7) << where(QStringLiteral("the minutes' upload in the history: ") + first.line);
    EXPECT_LE(first.up, UploadRate * (trafficClock.elapsed() / 1000.0 + 10) * 1.3 + 1e6) << first.line.toStdString();
    EXPECT_GE(first.down, DownloadRate * (ranBeforeTick - 10) * 0.7) << where(first.line);
    shot({}, history);

    // ---- 11. Quit from the tray menu ----
    step(11, QStringLiteral("quit"));
    // The flows end before the usage is read, and the two seconds let the last polls count them.
    // The API ends with the program, so the figures for the comparison in step 12 must be fetched
    // before quitting.
    stopTraffic();
    pause(2000);
    const QJsonObject usageAtQuit = json(QStringLiteral("/api/v1/usageMonitorData"));
    const double usedUpAtQuit = usageAtQuit.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble();
    const QStringList targetsAtQuit = storedTargetUuids();
    desktop_->click(12, 13, 3);
    pause(1000);
    // The panel shows the item's menu under it; "Quit Corvane" is its last entry.
    const QImage menu = shot(QStringLiteral("menu"));
    // Walks up one column of the screen from y = 300 and stops at the first light pixel, taken as
    // the menu's lower edge. It ends at y = 28, below the panel, so the panel's own pixels are not
    // mistaken for a menu; -1 means none was found.
    int menuBottom = -1;
    for (int y = 300; y > 27 && menuBottom < 0 && !menu.isNull(); --y)
        if (qGray(menu.pixel(20, y)) > 200)
            menuBottom = y;
    ASSERT_GT(menuBottom, 40) << where(QStringLiteral("a right click on the tray item to show its menu"));
    // Aims 14 pixels above the lower edge, inside the last entry. With the edge at 180 the click
    // goes to y = 166.
    desktop_->click(40, menuBottom - 14);
    ASSERT_TRUE(app_->process().waitForFinished(15000)) << where(QStringLiteral("\"Quit Corvane\" in the tray menu to end the program"));
    EXPECT_EQ(app_->exitCode(), 0) << where(QStringLiteral("a clean exit"));
    // QStringList::contains() compares whole lines, unlike waitForLog(), which looks for a part of
    // one.
    EXPECT_TRUE(app_->lines().contains(QStringLiteral("Corvane: metadata written"))) << where(QStringLiteral("the metadata written at quit"));
    shot();

    // ---- 12. Start again: the targets, totals and history carry on ----
    step(12, QStringLiteral("second-start"));
    startProgram();
    const StatusNotifierItemReader trayAgain = trayItem();
    ASSERT_TRUE(waitForLog(QStringLiteral("Corvane: monitoring started"), 20000)) << where(QStringLiteral("the program to start again"));
    // Gives a setup window time to appear; checking for its absence right after the start would
    // prove little.
    pause(3000);
    EXPECT_TRUE(desktop_->windowsNamed(QStringLiteral("^Corvane Setup$")).isEmpty()) << where(QStringLiteral("no setup on the second start"));
    const QStringList targetsNow = storedTargetUuids();
    EXPECT_EQ(targetsNow, targetsAtQuit);
    // The known traffic has stopped, so it is enough that the router is listed with rates; their
    // size is not compared.
    ASSERT_TRUE(waitUntil([&] { return toolTipRates(trayAgain.toolTip(), RouterName).has_value(); }, 20000))
        << where(QStringLiteral("the tray to show the router again: ") + trayAgain.toolTip());
    QJsonObject usageAgain;
    ASSERT_TRUE(waitUntil([&] {
        // This request uses the password typed in step 8, which the settings file does not hold. A
        // good answer therefore also shows that the program got it back after the restart.
        usageAgain = json(QStringLiteral("/api/v1/usageMonitorData"));
        return usageAgain.value(QStringLiteral("usageMonitorEnabled")).toBool();
    }, 20000)) << where(QStringLiteral("remote access and the usage monitor back: ") + QString::fromStdString(describe(usageAgain)));
    // At least as much, not exactly as much: the ping still runs, so the total may have grown
    // since the quit.
    EXPECT_GE(usageAgain.value(QStringLiteral("currentAnytimeUsageUploadBytes")).toDouble(), usedUpAtQuit)
        << where(QStringLiteral("the usage totals to carry on: at quit ") + QString::number(usedUpAtQuit, 'f', 0) + QStringLiteral(", now ")
                 + QString::fromStdString(describe(usageAgain)));
    // The history window was open at quit: it opens again with the same rows.
    const QString historyAgain = desktop_->waitForWindow(QStringLiteral("^History for Journey Router$"), 15000);
    ASSERT_FALSE(historyAgain.isEmpty()) << where(QStringLiteral("the history window, open at quit, to open again"));
    // The choice of usage bars made before quitting is not kept (a known fault, see the
    // test's notes): the user picks "Usage" again.
    const Draw again = usageInHistory(historyAgain);
    // Compared with the totals read before quitting. They may be larger now, since the traffic ran
    // on for a while after that reading, but a smaller value means stored minutes were lost.
    EXPECT_GE(again.up, first.up) << where(QStringLiteral("the history's totals to carry on: ") + first.line + QStringLiteral(" then ") + again.line);
    EXPECT_GE(again.down, first.down) << again.line.toStdString();
    shot({}, historyAgain);
    const QString mainAtEnd = openMainWindow();
    if (!mainAtEnd.isEmpty())
        shot(QStringLiteral("main-window"), mainAtEnd);
    EXPECT_GE(app_->terminate(), 0) << where(QStringLiteral("the program to end on SIGTERM"));
}
} // namespace
