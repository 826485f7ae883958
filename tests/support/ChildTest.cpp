/*
 * Starts this same test executable again with a filter and judges the child by its exit state and
 * its gtest output. Extra variables are laid over the inherited environment.
 */
#include "ChildTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

void ChildTest::run(const QString &filter, const QProcessEnvironment &extra, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Tests meant for a child are disabled so that a normal run skips them; this flag lets the
    // filter reach them.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Leaves run here, since the exit state of a killed child says nothing more.
    ASSERT_TRUE(finished) << "the child outlived " << timeoutMs << " ms: " << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
    // A filter that matches nothing can still exit with 0, so a mistyped name has to be caught
    // from the text.
    EXPECT_FALSE(output.contains(QStringLiteral("[==========] 0 tests from"))) << "no test matched " << filter.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[  FAILED  ]"))) << output.toStdString();
}

QProcessEnvironment ChildTest::withoutSecretService()
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + qEnvironmentVariable("CORVANE_TEST_TMP", QDir::tempPath())
                     + QStringLiteral("/no-such-bus-socket"));
    return extra;
}
