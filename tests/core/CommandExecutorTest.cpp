/*
 * Runs real child processes, mostly small shell scripts, and checks what CommandExecutor reports
 * afterwards: success, both output texts, exit code, timeout flag and log lines. The cases range
 * from ordinary exits to large output, programs that cannot start, a time limit and calls from
 * background queues. An executor may be reused, and each run replaces the results of the one
 * before. Process checks read /proc, so the tests need Linux.
 */
#include "CommandExecutor.h"
#include "DispatchQueue.h"
#include "LogCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>

namespace {
const QString sh = QStringLiteral("/bin/sh");

// Counts a zombie as gone: a killed process keeps its /proc entry until its parent collects it,
// which may happen late for an orphan.
bool processIsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself contain blanks or parentheses, so the
    // last one is searched. In "123 (sleep) Z 1" it is at index 10 and the state letter at 12.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}
} // namespace

TEST(CommandExecutor, StartsEmptyAndKeepsTheCommandLine)
{
    CommandExecutor executor;
    EXPECT_TRUE(executor.resultString().isEmpty());
    EXPECT_TRUE(executor.errorString().isEmpty());
    EXPECT_TRUE(executor.commandString().isEmpty());

    EXPECT_TRUE(executor.executeCommand(QStringLiteral("/bin/true"), {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(executor.commandString(), "/bin/true a b");
    EXPECT_EQ(executor.exitCode(), 0);
}

struct RunCase {
    const char *name;
    QString script;
    // True needs both exit status 0 and an empty standard error; "echo warning >&2" fails the call
    // despite status 0.
    bool success;
    QString result;
    QString error;
    // Empty when the process did not exit by itself, as when a signal ends it.
    std::optional<int> exitCode;
};

TEST(CommandExecutor, OutcomesOfCompletedCommands)
{
    // The doubled backslashes leave octal escapes for the shell's printf. Each invalid byte
    // becomes one U+FFFD, so the two in the first such case yield two replacement characters.
    const RunCase cases[] = {
        {"output only", QStringLiteral("echo ok"), true, QStringLiteral("ok\n"), QString(), 0},
        {"error line, status 0", QStringLiteral("echo warning >&2; echo done"), false, QStringLiteral("done\n"),
         QStringLiteral("warning\n"), 0},
        {"silent failure", QStringLiteral("exit 3"), false, QString(), QString(), 3},
        {"failure with text", QStringLiteral("echo partial; echo broken >&2; exit 1"), false,
         QStringLiteral("partial\n"), QStringLiteral("broken\n"), 1},
        {"killed by a signal", QStringLiteral("kill -TERM $$"), false, QString(), QString(), std::nullopt},
        {"not UTF-8", QStringLiteral("printf 'a\\377\\376b'"), true, QStringLiteral("a\uFFFD\uFFFDb"), QString(), 0},
        {"an error message that is not UTF-8", QStringLiteral("printf 'bad \\377 input' >&2; exit 2"), false, QString(),
         QStringLiteral("bad \uFFFD input"), 2},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case keeps one case's error line out of the next case's check.
        LogCapture log;
        CommandExecutor executor;
        EXPECT_EQ(executor.executeCommand(sh, {QStringLiteral("-c"), c.script}), c.success);
        EXPECT_EQ(executor.resultString(), c.result);
        EXPECT_EQ(executor.errorString(), c.error);
        EXPECT_EQ(executor.exitCode(), c.exitCode);
        EXPECT_FALSE(executor.timedOut());
        // Logging follows the error text, not the success flag: "exit 3" fails but logs nothing.
        if (c.error.isEmpty())
            EXPECT_TRUE(log.systemLogLines().isEmpty()) << log.lines().join('|').toStdString();
        else
            EXPECT_EQ(log.systemLogLines(), QStringList{QStringLiteral("error string: ") + c.error});
    }
}

TEST(CommandExecutor, DrainsBothPipesAtOnce)
{
    // 256 KiB to standard error while standard output is still open, then
    // standard output; neither pipe may stall the child.
    const QString script = QStringLiteral(
        "i=0; while [ $i -lt 4096 ]; do "
        "printf '%063d\\n' $i >&2; i=$((i+1)); done; echo out-done");
    LogCapture log;
    CommandExecutor executor;
    // The limit of 60000 ms turns a stalled pipe into a failed test instead of one that hangs.
    EXPECT_FALSE(executor.executeCommand(sh, {QStringLiteral("-c"), script}, 60000)); // error text fails the call
    EXPECT_EQ(executor.resultString(), "out-done\n");
    EXPECT_EQ(executor.exitCode(), 0);
    const QString error = executor.errorString();
    // Each line is 63 digits and a newline, so 4096 * 64 = 262144 characters must arrive. The
    // checks on the first and last line catch a cut at either end.
    EXPECT_EQ(error.size(), 4096 * 64);
    EXPECT_TRUE(error.startsWith(QString(63, QLatin1Char('0')) + QLatin1Char('\n')));
    EXPECT_TRUE(error.endsWith(QStringLiteral("%1\n").arg(4095, 63, 10, QLatin1Char('0'))));
}

TEST(CommandExecutor, MissingExecutableFailsWithAReason)
{
    LogCapture log;
    CommandExecutor executor;
    // Seeds a leftover result to prove that a failed start clears it.
    executor.setResultString(QStringLiteral("stale"));
    EXPECT_FALSE(executor.executeCommand(QStringLiteral("/nonexistent/corvane-tool"), {QStringLiteral("x")}));
    EXPECT_EQ(executor.commandString(), "/nonexistent/corvane-tool x");
    EXPECT_TRUE(executor.resultString().isEmpty());
    EXPECT_FALSE(executor.errorString().isEmpty());
    EXPECT_FALSE(executor.exitCode().has_value());
    EXPECT_TRUE(log.containsSubstring(QStringLiteral("error string: ")));

    const QString notExecutable = TestSupport::tempPath(QStringLiteral("cmd")) + QStringLiteral("/plain.txt");
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo hi\n");
    // Closing writes the text out and leaves the missing execute permission as the reason the
    // start fails.
    file.close();
    EXPECT_FALSE(executor.executeCommand(notExecutable, {}));
    // With no arguments the separating blank still follows the program path.
    EXPECT_EQ(executor.commandString(), notExecutable + QLatin1Char(' '));
    EXPECT_FALSE(executor.errorString().isEmpty());
}

// The background sleep inherits standard output, so killing the shell alone would leave both the
// child and the pipe alive for up to 30 seconds.
TEST(CommandExecutor, TimeLimitKillsTheWholeProcessGroup)
{
    LogCapture log;
    CommandExecutor executor;
    QElapsedTimer timer;
    timer.start();
    // The shell prints its background child's id, then waits for it.
    EXPECT_FALSE(executor.executeCommand(sh, {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")}, 300));
    // Far below the 30 seconds of the sleep, so passing means the call did not wait for it.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_TRUE(executor.timedOut());
    EXPECT_FALSE(executor.exitCode().has_value());
    EXPECT_TRUE(executor.errorString().contains(QStringLiteral("time limit")));
    bool ok = false;
    // Output written before the kill is kept, which is how the child's id gets here.
    const qint64 child = executor.resultString().trimmed().toLongLong(&ok);
    // Must be fatal: a failed conversion yields 0, and with no /proc/0 the next check would pass
    // without proving anything.
    ASSERT_TRUE(ok) << executor.resultString().toStdString();
    // Polls because a kill takes effect with a delay; 5 seconds is too short for the sleep to end
    // naturally.
    EXPECT_TRUE(TestSupport::waitUntil([child] { return processIsGone(child); }, 5000));

    // A command within its limit is unaffected.
    EXPECT_TRUE(executor.executeCommand(sh, {QStringLiteral("-c"), QStringLiteral("echo quick")}, 5000));
    EXPECT_FALSE(executor.timedOut());
    EXPECT_EQ(executor.resultString(), "quick\n");
}

TEST(CommandExecutor, RunsOnBackgroundQueues)
{
    std::atomic<int> finished{0};
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 4; ++i) {
        // The counter i is captured by value because the loop moves on before the task runs. Each
        // task has its own executor, so only the atomics are shared.
        DispatchQueue::globalAsync([&finished, &succeeded, i] {
            CommandExecutor executor;
            if (executor.executeCommand(sh, {QStringLiteral("-c"), QStringLiteral("echo %1").arg(i)}) &&
                executor.resultString() == QStringLiteral("%1\n").arg(i))
                ++succeeded;
            // Counted last, so once finished reads 5 the value of succeeded is final.
            ++finished;
        });
    }
    DispatchQueue queue(QStringLiteral("com.ostrel.Corvane.CommandExecutorTest"));
    queue.async([&finished, &succeeded] {
        CommandExecutor executor;
        if (executor.executeCommand(sh, {QStringLiteral("-c"), QStringLiteral("echo serial")}) &&
            executor.resultString() == QStringLiteral("serial\n"))
            ++succeeded;
        ++finished;
    });
    // Four tasks on the global queue and one on the serial queue make 5.
    ASSERT_TRUE(TestSupport::waitUntil([&finished] { return finished.load() == 5; }, 20000));
    EXPECT_EQ(succeeded.load(), 5);
}
