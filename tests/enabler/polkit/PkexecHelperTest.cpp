// The enabler's real path to root: the configurator, run as an ordinary
// user inside a network namespace the test makes, starts the helper through
// pkexec; polkitd (on a system bus of the test's own, in a mount namespace
// of its own so the machine's /run/dbus and polkit folders stay untouched)
// decides by a rule the test writes for Corvane's action. Granted: the
// helper runs as root, installs the drop-in and the agent answers on the
// namespace's address with the community. Denied: nothing is written and
// the user gets a clear message.
#include "AgentHelper.h"
#include "KeyValueStore.h"
#include "SnmpConfigurator.h"
#include "UserDefaults.h"
#include "VethNamespaces.h"

#include "EnablerTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString AppNs = QStringLiteral("cvpk-app");
const QString PeerNs = QStringLiteral("cvpk-peer");
const QString AppAddress = QStringLiteral("10.36.0.1");
const QString PeerAddress = QStringLiteral("10.36.0.2");
const QString TestUser = QStringLiteral("nobody");
// Used both as the policy's file name and as the id the rule compares. If it differed from the id
// inside the built policy, the rule would not match and polkit would decide without it.
const QString ActionId = QStringLiteral("com.ostrel.corvane.agent-helper");

// What the child (the user's enabler) is told through its environment.
QStringList helperCommand()
{
    // The command travels as one variable with a newline between arguments, so arguments
    // containing spaces survive. An unset variable gives an empty list, which the child's size
    // check catches.
    return qEnvironmentVariable("CORVANE_PK_HELPER_COMMAND").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// SetUp builds a folder tree and a pair of namespaces for each test. The test then calls writeRule
// before runEnabler, because polkitd starts inside that run and reads the rule there. Results are
// read back afterwards from the same tree.
class PkexecHelper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves work empty, which is how TearDown knows there is nothing to undo.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the test starts polkitd and a system bus in a mount namespace of its own and "
                            "makes network namespaces";
        for (const char *tool : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/usr/bin/dbus-daemon",
                                 "/usr/bin/dbus-send", "/usr/sbin/snmpd", "/usr/bin/snmpget", "/usr/bin/unshare",
                                 "/usr/bin/setpriv"}) {
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                GTEST_SKIP() << "missing " << tool << " (Debian's pkexec, polkitd, dbus, snmpd, snmp, util-linux)";
        }
        // Later lookups of these two accounts use the returned pointer without a check, so both
        // must be known to exist here.
        if (!::getpwnam("polkitd") || !::getpwnam(qPrintable(TestUser)))
            GTEST_SKIP() << "needs the accounts polkitd and " << TestUser.toStdString();
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/corvane-pkexec-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work = QString::fromLocal8Bit(pattern);
        // mkdtemp creates the folder with mode 0700. The test user must reach its home below it
        // and polkitd its rules, so others need search permission.
        ASSERT_EQ(::chmod(pattern, 0755), 0);
        etc = work + QStringLiteral("/etc/snmp");
        ASSERT_TRUE(QDir().mkpath(etc + QStringLiteral("/snmpd.conf.d")));
        // The base configuration listens on loopback only, so an answer on the namespace's address
        // can come only from what the included drop-in folder adds.
        ASSERT_TRUE(EnablerTestFiles::write(etc + QStringLiteral("/snmpd.conf"),
                                            "agentaddress udp:127.0.0.1:161\nincludeDir " + etc.toUtf8() + "/snmpd.conf.d\n"));
        // This program is handed to the helper through --systemctl, so the machine's own services
        // are not touched. systemctlCalls reads its log and TearDown uses its pid file.
        ASSERT_TRUE(EnablerTestFiles::write(work + QStringLiteral("/systemctl"),
                                            EnablerTestFiles::agentService(work, etc + QStringLiteral("/snmpd.conf")), true));
        // The user's own folder: its settings suite and key-value store.
        home = work + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home));
        const struct passwd *user = ::getpwnam(qPrintable(TestUser));
        // SetUp runs as root, so without the change of owner the child could not create its
        // settings files here.
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), user->pw_uid, user->pw_gid), 0);

        // polkit's folders as polkitd reads them, with Corvane's action
        // naming this build's helper and a rule of the test's.
        rules = work + QStringLiteral("/rules.d");
        actions = work + QStringLiteral("/actions");
        ASSERT_TRUE(QDir().mkpath(rules));
        ASSERT_TRUE(QDir().mkpath(actions));
        // The bind mount in runEnabler hides the machine's whole actions folder, so its actions
        // are copied to remain available beside Corvane's.
        for (const QFileInfo &action : QDir(QStringLiteral("/usr/share/polkit-1/actions")).entryInfoList(QDir::Files))
            QFile::copy(action.absoluteFilePath(), actions + QLatin1Char('/') + action.fileName());
        QString policy = QString::fromUtf8(EnablerTestFiles::read(QStringLiteral(CORVANE_POLKIT_POLICY_FILE)));
        // The two groups keep the opening and closing tags, and only the path between them is
        // replaced.
        static const QRegularExpression execPath(
            QStringLiteral("(<annotate key=\"org.freedesktop.policykit.exec.path\">)[^<]*(</annotate>)"));
        ASSERT_TRUE(policy.contains(execPath)) << "the built action names no program";
        // pkexec picks the action whose annotated path matches the program it is asked to run.
        // With another path in place the request would fall under pkexec's generic action and the
        // test's rule would not apply.
        policy.replace(execPath, QStringLiteral("\\1") + QStringLiteral(CORVANE_AGENT_HELPER_BINARY) + QStringLiteral("\\2"));
        ASSERT_TRUE(EnablerTestFiles::write(actions + QLatin1Char('/') + ActionId + QStringLiteral(".policy"), policy.toUtf8()));
        const struct passwd *polkitd = ::getpwnam("polkitd");
        // polkitd reads the rules after dropping to its own account, so that account owns the
        // folder.
        ASSERT_EQ(::chown(QFile::encodeName(rules).constData(), polkitd->pw_uid, polkitd->pw_gid), 0);

        namespaces = std::make_unique<VethTest::VethNamespaces>(
            VethTest::VethNamespaces::End{AppNs, QStringLiteral("cvpk0"), AppAddress},
            VethTest::VethNamespaces::End{PeerNs, QStringLiteral("cvpk1"), PeerAddress});
        QString failure;
        ASSERT_TRUE(namespaces->make(&failure)) << failure.toStdString();
        // The machine's primary interface is the veth: its network is the one offered.
        const VethTest::Result route = VethTest::run({"ip", "-n", AppNs, "route", "add", "default", "via", PeerAddress});
        ASSERT_EQ(route.code, 0) << route.output.toStdString();
    }

    void TearDown() override
    {
        if (work.isEmpty())
            return;
        // The agent is stopped first: its pid file is in the folder removed below, and a running
        // process would keep its network namespace alive after the name is gone.
        EnablerTestFiles::stopAgent(work + QStringLiteral("/snmpd.pid"));
        namespaces.reset();
        QDir(work).removeRecursively();
    }

    void writeRule(const char *result)
    {
        // The result is pasted in as a property name, so "YES" yields "return polkit.Result.YES;".
        // For another action or user the function returns nothing, and polkit goes on to the next
        // rule.
        const QByteArray rule = "polkit.addRule(function(action, subject) {\n"
                                "  if (action.id == \"" + ActionId.toUtf8() + "\" && subject.user == \"" + TestUser.toUtf8()
                                + "\")\n    return polkit.Result." + result + ";\n});\n";
        const QString path = rules + QStringLiteral("/10-corvane-test.rules");
        ASSERT_TRUE(EnablerTestFiles::write(path, rule));
        const struct passwd *polkitd = ::getpwnam("polkitd");
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), polkitd->pw_uid, polkitd->pw_gid), 0);
    }

    // Runs the user's enabler (a child of this test executable) as the test
    // user in the application's namespace, with pkexec, polkitd and the
    // system bus in a mount namespace of their own (polkitd starts as root and
    // drops to its own account).
    VethTest::Result runEnabler(const QString &expect, bool network)
    {
        // The order matters to the child: it expects eight entries and takes the drop-in folder
        // from index 5.
        const QStringList helper{QStringLiteral("/usr/bin/pkexec"), QStringLiteral(CORVANE_AGENT_HELPER_BINARY),
                                 QStringLiteral("--config"), etc + QStringLiteral("/snmpd.conf"),
                                 QStringLiteral("--dropin-dir"), etc + QStringLiteral("/snmpd.conf.d"),
                                 QStringLiteral("--systemctl"), work + QStringLiteral("/systemctl")};
        // The mounts come before the daemons, which would otherwise use the machine's socket
        // folder, rules and actions. Each wait polls up to 200 times at 0.05 s, about 10 s, and
        // codes 90 to 94 tell which stage failed. Entering the network namespace needs root, so
        // setpriv drops the account only after that. env -i leaves the child just the variables
        // listed, and the script ends with the child's exit code.
        const QByteArray script =
            "set -u\n"
            // The bus of this mount namespace, whatever the test's session set.
            "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket\n"
            // The bus and polkitd end with the script, however it ends.
            "bus=; pk=\n"
            "trap 'kill $pk $bus 2>/dev/null; wait' EXIT\n"
            "mount -t tmpfs -o mode=0755 tmpfs /run/dbus || exit 90\n"
            "mount --bind \"$RULES\" /etc/polkit-1/rules.d || exit 91\n"
            "mount --bind \"$ACTIONS\" /usr/share/polkit-1/actions || exit 92\n"
            "dbus-daemon --system --nofork --nopidfile & bus=$!\n"
            "i=0; while [ ! -S /run/dbus/system_bus_socket ]; do i=$((i+1)); [ $i -gt 200 ] && exit 93; sleep 0.05; done\n"
            "/usr/lib/polkit-1/polkitd --no-debug 2>\"$WORK/polkitd.log\" & pk=$!\n"
            "i=0; until dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q true; do\n"
            "  i=$((i+1)); [ $i -gt 200 ] && { echo 'polkitd did not take its name:'; cat \"$WORK/polkitd.log\"; exit 94; }; sleep 0.05; done\n"
            "cd /\n"
            "ip netns exec \"$NS\" setpriv --reuid=\"$TESTUID\" --regid=\"$TESTGID\" --clear-groups env -i "
            "HOME=\"$USERHOME\" XDG_DATA_HOME=\"$USERHOME/data\" XDG_CONFIG_HOME=\"$USERHOME/config\" SHELL=/bin/sh "
            "PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen CORVANE_PK_HELPER_COMMAND=\"$HELPER\" CORVANE_PK_EXPECT=\"$EXPECT\" "
            "CORVANE_PK_NETWORK=\"$NETWORK\" \"$TESTBIN\" --gtest_also_run_disabled_tests "
            "--gtest_filter=DISABLED_PkexecEnablerChild.*\n"
            "exit $?\n";
        const QString scriptPath = work + QStringLiteral("/run-enabler.sh");
        EnablerTestFiles::write(scriptPath, script);
        // Values reach the script as variables rather than being pasted into its text, so paths
        // need no shell quoting there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RULES"), rules);
        env.insert(QStringLiteral("WORK"), work);
        env.insert(QStringLiteral("ACTIONS"), actions);
        env.insert(QStringLiteral("NS"), AppNs);
        const struct passwd *user = ::getpwnam(qPrintable(TestUser));
        env.insert(QStringLiteral("TESTUID"), QString::number(user->pw_uid));
        env.insert(QStringLiteral("TESTGID"), QString::number(user->pw_gid));
        env.insert(QStringLiteral("USERHOME"), home);
        env.insert(QStringLiteral("HELPER"), helper.join(QLatin1Char('\n')));
        env.insert(QStringLiteral("EXPECT"), expect);
        env.insert(QStringLiteral("NETWORK"), network ? QStringLiteral("1") : QStringLiteral("0"));
        // The test executable runs itself again. The filter selects only the child test, whose
        // DISABLED_ prefix keeps it out of ordinary runs.
        env.insert(QStringLiteral("TESTBIN"), QCoreApplication::applicationFilePath());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Private propagation keeps the script's mounts from spreading back to the machine's mount
        // namespace.
        p.start(QStringLiteral("/usr/bin/unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                     QStringLiteral("private"), QStringLiteral("--fork"),
                                                     QStringLiteral("/bin/sh"), scriptPath});
        VethTest::Result result;
        // The output is read after the kill, so a run that hangs still reports what it printed up
        // to then.
        if (!p.waitForStarted() || !p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(5000);
            result.output = QStringLiteral("the enabler run did not end within 120 s: ") + QString::fromLocal8Bit(p.readAll());
            return result;
        }
        // A crash becomes -1, so it cannot pass for success. Otherwise the script's own code comes
        // through, be it a stage code or the child's result.
        result.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        result.output = QString::fromLocal8Bit(p.readAll());
        return result;
    }

    QString dropInPath() const { return etc + QStringLiteral("/snmpd.conf.d/corvane.conf"); }
    QStringList systemctlCalls() const
    {
        return QString::fromUtf8(EnablerTestFiles::read(work + QStringLiteral("/systemctl.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A GET of sysUpTime.0 from the peer's namespace, as another device asks.
    bool peerReads(const QString &community) const
    {
        // One second per try and two retries make about three seconds at most. An agent does not
        // answer an SNMPv2c request with an unknown community, so a refusal shows up as a timeout
        // and a nonzero exit code.
        return VethTest::run(VethTest::inNs(PeerNs, {"snmpget", "-v2c", "-c", community, "-t", "1", "-r", "2", AppAddress,
                                                     ".1.3.6.1.2.1.1.3.0"}))
                   .code == 0;
    }

    QString work, etc, home, rules, actions;
    std::unique_ptr<VethTest::VethNamespaces> namespaces;
};

TEST_F(PkexecHelper, GrantedTheHelperRunsAsRootAndOtherDevicesReadTheAgent)
{
    writeRule("YES");
    const VethTest::Result run = runEnabler(QStringLiteral("granted"), true);
    ASSERT_EQ(run.code, 0) << run.output.toStdString();
    // An exit code of 0 alone is not enough, since a run whose filter matches no test also
    // succeeds. The summary proves that the child test ran and passed.
    ASSERT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dropInPath()).constData(), &info), 0) << "no drop-in was installed";
    EXPECT_EQ(info.st_uid, uid_t(0)) << "the helper did not run as root";
    // The mask keeps the permissions of others: 0640 gives 0, while 0644 gives 4 and fails.
    EXPECT_EQ(info.st_mode & 0007, mode_t(0)) << "the drop-in holds the community";
    const QString dropIn = QString::fromUtf8(EnablerTestFiles::read(dropInPath()));
    // The newlines on both sides pin the complete line, so a longer address or additional text
    // does not match.
    EXPECT_TRUE(dropIn.contains(QStringLiteral("\nagentaddress udp:") + AppAddress + QStringLiteral(":161\n")))
        << dropIn.toStdString();
    EXPECT_TRUE(dropIn.contains(QStringLiteral("com2sec corvaneNetwork 10.36.0.0/30       c0rvane-Pk")))
        << dropIn.toStdString();
    EXPECT_EQ(systemctlCalls(), (QStringList{QStringLiteral("0 enable snmpd.service"), QStringLiteral("0 restart snmpd.service")}));

    // runEnabler has already returned, so the agent must have outlived the script. TearDown stops
    // it.
    EXPECT_TRUE(peerReads(QStringLiteral("c0rvane-Pk"))) << "the agent does not answer other devices on " << AppAddress.toStdString();
    // The failing read shows that the answer above depended on the configured community.
    EXPECT_FALSE(peerReads(QStringLiteral("public")));
}

TEST_F(PkexecHelper, DeniedNothingIsWrittenAndTheUserIsToldWhy)
{
    writeRule("NO");
    const VethTest::Result run = runEnabler(QStringLiteral("denied"), false);
    // The child is told to expect the denial, so its checks pass and the run still ends with 0.
    ASSERT_EQ(run.code, 0) << run.output.toStdString();
    ASSERT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
    EXPECT_FALSE(QFile::exists(dropInPath()));
    EXPECT_TRUE(systemctlCalls().isEmpty()) << "the helper ran";
}

// The user's side, run by the tests above as the test user.
TEST(DISABLED_PkexecEnablerChild, ConfiguresTheAgentThroughPkexec)
{
    // Checked first, so that a run as root ends before anything is configured; as root the polkit
    // decision would prove nothing.
    ASSERT_NE(::geteuid(), 0u) << "the enabler runs as the user";
    SnmpConfigurator::Environment env = SnmpConfigurator::systemEnvironment();
    env.helperCommand = helperCommand();
    // Guards the at(5) below, and catches an argument lost on the way through the environment.
    ASSERT_EQ(env.helperCommand.size(), 8);
    // Both stores are declared before the configurator, which receives pointers to them through
    // env, so they are destroyed after it.
    UserDefaults shared(qEnvironmentVariable("HOME") + QStringLiteral("/group.plist"));
    KeyValueStore store(qEnvironmentVariable("HOME") + QStringLiteral("/kvs.plist"));
    env.sharedDefaults = &shared;
    env.keyValueStore = &store;
    // Index 5 is the value after --dropin-dir, so the configurator and the helper work with the
    // same folder.
    env.dropInDirectory = QFileInfo(env.helperCommand.at(5)).absoluteFilePath();
    SnmpConfigurator configurator(env);
    const bool network = qEnvironmentVariable("CORVANE_PK_NETWORK") == QLatin1String("1");
    configurator.setCommunity(QStringLiteral("c0rvane-Pk"));
    configurator.setNonLocalAccessEnabled(network);
    if (network)
        ASSERT_EQ(configurator.ipAddress(), AppAddress) << "the namespace's veth is the primary interface";
    QString error;
    const bool configured = configurator.controlSnmpd(SnmpConfigurator::ServiceCommand::start, &error);
    if (qEnvironmentVariable("CORVANE_PK_EXPECT") == QLatin1String("granted")) {
        EXPECT_TRUE(configured) << error.toStdString();
        EXPECT_EQ(configurator.agentAddress(), AppAddress);
    } else {
        EXPECT_FALSE(configured);
        // Only the beginning is compared, which leaves room for details after it.
        EXPECT_TRUE(error.startsWith(QStringLiteral("You are not allowed to configure this computer's SNMP agent")))
            << error.toStdString();
    }
}

} // namespace
