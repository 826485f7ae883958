/*
 * Runs the agent helper as a child process on a temporary snmp folder and checks what it leaves
 * behind: the drop-in's bytes, owner and mode, the service calls, the exit status and the error
 * text. runHelper() feeds the drop-in through standard input, and paths() directs the helper to
 * the temporary files and to a fake systemctl. Most tests use the helper's test build, which
 * accepts such options; one uses the installed build, which has to refuse them. Where the agent's
 * own behaviour matters, a real snmpd is started and asked with a community. Tests that need root
 * or snmpd skip themselves where these are lacking.
 */
#include "AgentHelper.h"
#include "AgentProbe.h"
#include "SnmpTestAgent.h"
#include "SnmpdDropIn.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "EnablerTestFiles.h"
#include "LogCapture.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary "etc/snmp" with snmpd.conf including snmpd.conf.d, and a fake
// systemctl that records its arguments.
class AgentHelperFixture : public ::testing::Test
{
protected:
    // The includeDir line is needed for an install to succeed: the helper refuses when the
    // configuration does not include the drop-in folder.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("etc/snmp/snmpd.conf.d")));
        writeFile(configPath(), "agentaddress  127.0.0.1,[::1]\nrocommunity public default -V systemonly\n"
                                "includeDir " + dropInDir().toUtf8() + "\n");
        // The script finds its log through $0, next to itself, and exits with FAKE_STATUS, or with
        // 0 when that is unset. The variable comes from runHelper() and reaches the script through
        // the helper's environment.
        writeFile(systemctl(), "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/systemctl.log\"\nexit ${FAKE_STATUS:-0}\n");
        // A newly written file has no execute permission, and the helper could not start the
        // script without it.
        QFile::setPermissions(systemctl(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    }

    // A failed ASSERT leaves only this function: the failure is recorded, but the calling test
    // goes on. The bytes are written out when the file object goes out of scope.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString configPath() const { return root.filePath(QStringLiteral("etc/snmp/snmpd.conf")); }
    QString dropInDir() const { return root.filePath(QStringLiteral("etc/snmp/snmpd.conf.d")); }
    QString dropInPath() const { return dropInDir() + QStringLiteral("/corvane.conf"); }
    QString systemctl() const { return root.filePath(QStringLiteral("systemctl")); }
    // One entry per call with its arguments joined by spaces, such as "stop snmpd.service". The
    // log does not exist until the script has run, so a missing file gives an empty list.
    QStringList systemctlCalls() const
    {
        QFile f(root.filePath(QStringLiteral("systemctl.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Every file under etc with its bytes.
    QMap<QString, QByteArray> etcSnapshot() const
    {
        // Keyed by path, so two snapshots are equal only if no file was added, removed or altered.
        // Hidden files are included to catch a temporary copy left behind. Owners and modes are
        // not part of it.
        QMap<QString, QByteArray> files;
        QDirIterator it(root.filePath(QStringLiteral("etc")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadOnly);
            files.insert(f.fileName(), f.readAll());
        }
        return files;
    }

    struct Run {
        int status;
        QString stderrText;
    };
    // Runs the test build to its end. Entries of env are NAME=value, cut at the first equals sign,
    // so "A=b=c" sets A to "b=c"; they are added to the environment of the test itself.
    Run runHelper(const QStringList &arguments, const QByteArray &input, const QStringList &env = {})
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString &kv : env)
            e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(CORVANE_AGENT_HELPER_BINARY), arguments);
        EXPECT_TRUE(p.waitForStarted());
        p.write(input);
        // The helper reads an install's input to its end, so without closing the channel it would
        // wait until the timeout.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }
    // The test build's options: the test's files and no agent to ask.
    QStringList paths() const
    {
        return {QStringLiteral("--config"), configPath(), QStringLiteral("--dropin-dir"), dropInDir(),
                QStringLiteral("--systemctl"), systemctl(), QStringLiteral("--agent-port"), QStringLiteral("0")};
    }

    // Deleted with everything in it when the fixture goes, so each test has a tree of its own.
    QTemporaryDir root;
};

TEST_F(AgentHelperFixture, InstallWritesTheDropInAndRestartsTheAgent)
{
    // A network is opened together with an address to listen on; the helper refuses the one
    // without the other.
    const QByteArray dropIn = SnmpdDropIn::forCommunity(QStringLiteral("s3cret"), QStringLiteral("10.125.0.0/16"), QStringLiteral("10.125.0.9")).toUtf8();
    const Run run = runHelper(QStringList{QStringLiteral("install")} + paths(), dropIn);
    ASSERT_EQ(run.status, 0) << run.stderrText.toStdString();
    QFile f(dropInPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), dropIn);
    EXPECT_FALSE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)) << "it holds the community";
    // Started at boot from now on, and now.
    EXPECT_EQ(systemctlCalls(), (QStringList{QStringLiteral("enable snmpd.service"), QStringLiteral("restart snmpd.service")}));
    // Nothing but the drop-in is left behind (no temporary copies).
    EXPECT_EQ(QDir(dropInDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("corvane.conf")});

    // Replacing it keeps one file with the new bytes.
    const QByteArray local = SnmpdDropIn::forCommunity(QStringLiteral("other"), std::nullopt).toUtf8();
    ASSERT_EQ(runHelper(QStringList{QStringLiteral("install")} + paths(), local).status, 0);
    // The file object still refers to the file it opened before. Opening it again looks up the
    // name and finds what is installed now.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), local);
}

// Who may read the drop-in: root and the group the agent runs as, after a
// fresh install as well as after replacing a file anybody could read.
TEST_F(AgentHelperFixture, OnlyRootAndTheAgentsGroupReadTheInstalledDropIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the drop-in to the agent's group needs root";
    const struct group *agent = ::getgrnam(AgentHelper::AgentGroup);
    if (!agent)
        GTEST_SKIP() << "there is no group " << AgentHelper::AgentGroup << " (Debian's snmpd is not installed)";
    // Copied out at once, because getgrnam() returns static storage that the next call may
    // overwrite.
    const gid_t agentGroup = agent->gr_gid;
    const struct group *users = ::getgrnam("users");
    // Root may give a file to a bare group number, so 100 works even where no group has it.
    const gid_t otherGroup = users ? users->gr_gid : 100;

    struct Case {
        const char *name;
        bool existing;
        mode_t mode; // of the file already there
        gid_t group;
    };
    // However the old file looked, the result has to be the same: owner root, the agent's group,
    // mode 0640. If the old mode were carried over, the 0666 case would leave the community
    // readable, and the file writable, by everybody.
    const std::vector<Case> cases = {
        {"fresh install", false, 0, 0},
        {"replacing a world-readable drop-in", true, 0644, 0},
        {"replacing one anybody may write, of another group", true, 0666, otherGroup},
        {"replacing one only root reads", true, 0600, 0},
        {"replacing one already the agent's", true, 0640, agentGroup},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Removes what the previous case installed, so that a fresh install really starts without
        // a file.
        QFile::remove(dropInPath());
        if (c.existing) {
            writeFile(dropInPath(), SnmpdDropIn::forCommunity(QStringLiteral("older"), std::nullopt).toUtf8());
            ASSERT_EQ(::chown(QFile::encodeName(dropInPath()).constData(), 0, c.group), 0) << c.name;
            // Set explicitly, since the mode of a newly created file depends on the umask.
            ASSERT_EQ(::chmod(QFile::encodeName(dropInPath()).constData(), c.mode), 0) << c.name;
        }
        // The community changes with each case, from s3cret1 to s3cret5, so the comparison of
        // bytes cannot pass on an older file.
        const QByteArray dropIn =
            SnmpdDropIn::forCommunity(QStringLiteral("s3cret%1").arg(++n), QStringLiteral("10.125.0.0/16"), QStringLiteral("10.125.0.9")).toUtf8();
        const Run run = runHelper(QStringList{QStringLiteral("install")} + paths(), dropIn);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.stderrText.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dropInPath()).constData(), &st), 0) << c.name;
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
        // st_mode of 0100640 is compared as 0640.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0640)) << c.name;
        EXPECT_EQ(st.st_uid, uid_t(0)) << c.name;
        EXPECT_EQ(st.st_gid, agentGroup) << c.name;
        QFile f(dropInPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), dropIn) << c.name;
        EXPECT_EQ(QDir(dropInDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("corvane.conf")})
            << c.name;
    }
}

// Debian's snmpd reads its configuration as root when it starts and as its
// own account when it reloads: the installed drop-in must serve both.
TEST_F(AgentHelperFixture, TheAgentReadsTheInstalledDropInWhenItStartsAndWhenItReloads)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running snmpd as its own account needs root";
    // The group's name serves as the account's name too, so the user is looked up with the same
    // constant.
    const struct passwd *account = ::getpwnam(AgentHelper::AgentGroup);
    if (!account)
        GTEST_SKIP() << "there is no account " << AgentHelper::AgentGroup << " (Debian's snmpd is not installed)";
    // The agent's account has to reach the include folder, as it does /etc/snmp.
    ASSERT_TRUE(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                        | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
    const QString community = QStringLiteral("reload-Test");
    const Run run = runHelper(QStringList{QStringLiteral("install")} + paths(),
                              SnmpdDropIn::forCommunity(community, std::nullopt).toUtf8());
    ASSERT_EQ(run.status, 0) << run.stderrText.toStdString();

    SnmpTestAgent agent;
    agent.setAccount(QLatin1String(AgentHelper::AgentGroup));
    // The agent is told the folder and not the community, so an answer shows that it read the
    // installed file.
    ASSERT_TRUE(agent.start(QStringLiteral("includeDir ") + dropInDir() + QLatin1Char('\n'))) << agent.output().toStdString();
    QFile status(QStringLiteral("/proc/%1/status").arg(agent.processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    // The Uid line lists the real, effective, saved and file system ids between tabs. The pattern
    // matches the first of them, and its closing tab keeps an id of 105 from matching 1050.
    EXPECT_TRUE(QString::fromLatin1(status.readAll()).contains(QStringLiteral("\nUid:\t%1\t").arg(account->pw_uid)))
        << "the agent runs as " << AgentHelper::AgentGroup;
    EXPECT_TRUE(AgentProbe::answers(agent.host(), community)) << agent.output().toStdString();

    // Starting as root could read even a file of mode 0600. The reload happens under the agent's
    // account, so it also depends on the group's right to read.
    ASSERT_TRUE(agent.reload()) << agent.output().toStdString();
    EXPECT_TRUE(AgentProbe::answers(agent.host(), community)) << agent.output().toStdString();
    EXPECT_FALSE(AgentProbe::answers(agent.host(), QStringLiteral("COMMUNITY")));
}

// Starting enables the service and then restarts it, while stopping is a single call, so two runs
// of the helper log three calls.
TEST_F(AgentHelperFixture, StartAndStopControlTheService)
{
    EXPECT_EQ(runHelper(QStringList{QStringLiteral("start")} + paths(), {}).status, 0);
    EXPECT_EQ(runHelper(QStringList{QStringLiteral("stop")} + paths(), {}).status, 0);
    EXPECT_EQ(systemctlCalls(), (QStringList{QStringLiteral("enable snmpd.service"), QStringLiteral("restart snmpd.service"),
                                             QStringLiteral("stop snmpd.service")}));
    // The fake systemctl exits with 5. The helper reports its own ServiceFailed status and leaves
    // the 5 to the message.
    const Run failed = runHelper(QStringList{QStringLiteral("stop")} + paths(), {}, {QStringLiteral("FAKE_STATUS=5")});
    EXPECT_EQ(failed.status, AgentHelper::ServiceFailed);
    EXPECT_TRUE(failed.stderrText.contains(QStringLiteral("failed with status 5")));
}

TEST_F(AgentHelperFixture, BadInputIsRefusedAndChangesNothing)
{
    // An earlier good install that must survive every refused one.
    const QByteArray good = SnmpdDropIn::forCommunity(QStringLiteral("kept"), std::nullopt).toUtf8();
    ASSERT_EQ(runHelper(QStringList{QStringLiteral("install")} + paths(), good).status, 0);
    // Taken after the good install, so the comparison covers an existing drop-in as well as the
    // main configuration.
    const auto before = etcSnapshot();
    const int callsBefore = systemctlCalls().size();

    // Puts the given community into the stock text, so that the input has the form of a real
    // drop-in around a bad value. withNetwork does the same for the network.
    auto withCommunity = [](const QString &community) {
        return SnmpdDropIn::rewrite(SnmpdDropIn::stockText(), community, std::nullopt, false).toUtf8();
    };
    auto withNetwork = [](const QString &network) {
        return SnmpdDropIn::rewrite(SnmpdDropIn::stockText(), QStringLiteral("abc"), network, true).toUtf8();
    };
    // The message is a piece of the expected error text, which tells apart the kinds of refusal
    // that share one exit status.
    struct Case {
        const char *name;
        QStringList arguments;
        QByteArray input;
        const char *message;
    };
    const QStringList install = QStringList{QStringLiteral("install")} + paths();
    // Some values sit just past a limit: the community has 65 characters, the /24 network has a 7
    // in the host part where 0 belongs, and the byte ff cannot occur in UTF-8. The case of the
    // missing address passes port 161 where paths() gives 0, and its address comes from a range
    // reserved for documentation, so no machine should carry it.
    const std::vector<Case> cases = {
        {"community with a space", install, withCommunity(QStringLiteral("two words")), "not a Corvane agent configuration"},
        {"community with quotes", install, withCommunity(QStringLiteral("a\"b'c")), "not a Corvane agent configuration"},
        {"community with a newline", install, withCommunity(QStringLiteral("a\nrwcommunity x")), "not a Corvane agent configuration"},
        {"placeholder community", install, SnmpdDropIn::stockText().toUtf8(), "not a Corvane agent configuration"},
        {"network that is not CIDR", install, withNetwork(QStringLiteral("192.168.1.7")), "not a Corvane agent configuration"},
        {"network with host bits", install, withNetwork(QStringLiteral("192.168.1.7/24")), "not a Corvane agent configuration"},
        {"the whole world", install, withNetwork(QStringLiteral("0.0.0.0/0")), "not a Corvane agent configuration"},
        {"over-long community", install, withCommunity(QString(65, QLatin1Char('a'))), "not a Corvane agent configuration"},
        {"foreign stdin", install, QByteArray("rwcommunity private default\n"), "not a Corvane agent configuration"},
        {"ours plus a foreign line", install, good + "rwcommunity private\n", "not a Corvane agent configuration"},
        {"not UTF-8", install, good.left(good.size() - 1) + "\xff\n", "not a Corvane agent configuration"},
        {"open network without an address to listen on", install,
         SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("10.125.0.0/16")).toUtf8(),
         "not a Corvane agent configuration"},
        {"listening on an address this machine lacks",
         {QStringLiteral("install"), QStringLiteral("--config"), configPath(), QStringLiteral("--dropin-dir"), dropInDir(),
          QStringLiteral("--systemctl"), systemctl(), QStringLiteral("--agent-port"), QStringLiteral("161")},
         SnmpdDropIn::forCommunity(QStringLiteral("abc"), QStringLiteral("198.51.100.0/24"), QStringLiteral("198.51.100.7"))
             .toUtf8(),
         "is not an address of this computer"},
        {"too much input", install, QByteArray(AgentHelper::MaximumInputBytes + 10, 'a'), "too long"},
        {"over-long argument", {QStringLiteral("install"), QStringLiteral("--dropin-dir"), QString(300, QLatin1Char('d'))},
         good, "longer than"},
        {"relative path", {QStringLiteral("install"), QStringLiteral("--dropin-dir"), QStringLiteral("etc")}, good,
         "absolute path"},
        {"unknown command", QStringList{QStringLiteral("remove")} + paths(), {}, "unknown argument"},
        {"two commands", QStringList{QStringLiteral("start"), QStringLiteral("stop")} + paths(), {}, "unknown argument"},
        {"no command", paths(), {}, "usage:"},
    };
    for (const Case &c : cases) {
        const Run run = runHelper(c.arguments, c.input);
        EXPECT_EQ(run.status, AgentHelper::Refused) << c.name;
        EXPECT_TRUE(run.stderrText.contains(QString::fromLatin1(c.message))) << c.name << ": " << run.stderrText.toStdString();
        // Compared after each case, so a failure names the input that changed the files.
        EXPECT_EQ(etcSnapshot(), before) << c.name;
    }
    EXPECT_EQ(systemctlCalls().size(), callsBefore) << "a refused command never touches the service";
}

// The installed helper as root (through pkexec, sudo or a root script
// alike) takes no path and no test option: it never writes elsewhere nor
// runs another program.
TEST_F(AgentHelperFixture, TheInstalledHelperAsRootRefusesEveryPathAndTestOption)
{
    // The input is a valid drop-in, so the refusal has to come from the options.
    const QByteArray good = SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8();
    const QStringList pathOptions{QStringLiteral("--config"), configPath(), QStringLiteral("--dropin-dir"), dropInDir(),
                                  QStringLiteral("--systemctl"), systemctl()};
    struct Case {
        const char *name;
        QStringList options;
        QStringList environment;
        const char *message;
    };
    std::vector<Case> cases;
    // Names and values alternate in the list, so i = 0, 2 and 4 pick out one option with its value
    // each time.
    for (int i = 0; i < pathOptions.size(); i += 2) {
        const QStringList one = pathOptions.mid(i, 2);
        // pkexec sets PKEXEC_UID for the program it runs, so setting it here lets the test imitate
        // such a run without being root.
        cases.push_back({"path option through pkexec", one, {QStringLiteral("PKEXEC_UID=1000")}, "is for tests"});
        // Being root without pkexec cannot be imitated by a variable, so this case exists only
        // when the tests run as root.
        if (::geteuid() == 0)
            cases.push_back({"path option as root without pkexec", one, {}, "is for tests"});
    }
    cases.push_back({"all of them", pathOptions, {QStringLiteral("PKEXEC_UID=1000")}, "is for tests"});
    // These two are refused for being test build options, whoever runs the helper, so they need no
    // PKEXEC_UID.
    cases.push_back({"agent port", {QStringLiteral("--agent-port"), QStringLiteral("0")}, {}, "test build"});
    cases.push_back({"fault", {QStringLiteral("--test-fault")}, {}, "test build"});
    for (const Case &c : cases) {
        for (const char *command : {"install", "start", "stop"}) {
            // runHelper() would start the test build, so the installed helper is started here by
            // hand.
            QProcess p;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            // An inherited PKEXEC_UID would turn the cases without pkexec into cases with it, so
            // it is taken out and set again only where a case lists it.
            e.remove(QStringLiteral("PKEXEC_UID"));
            for (const QString &kv : c.environment)
                e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
            p.setProcessEnvironment(e);
            p.start(QStringLiteral(CORVANE_INSTALLED_AGENT_HELPER_BINARY), QStringList{QString::fromLatin1(command)} + c.options);
            ASSERT_TRUE(p.waitForStarted());
            p.write(good);
            p.closeWriteChannel();
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), AgentHelper::Refused) << c.name << " " << command;
            const QString message = QString::fromUtf8(p.readAllStandardError());
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.message))) << c.name << ": " << message.toStdString();
        }
        EXPECT_FALSE(QFile::exists(dropInPath())) << c.name;
        EXPECT_TRUE(systemctlCalls().isEmpty()) << c.name << ": the given program never ran";
    }
}

// The agent would not read a drop-in from a folder its configuration does not include. The helper
// therefore refuses before it writes the file or calls the service.
TEST_F(AgentHelperFixture, AConfigurationWithoutTheIncludeIsNotChanged)
{
    writeFile(configPath(), "agentaddress 127.0.0.1\n");
    const Run run = runHelper(QStringList{QStringLiteral("install")} + paths(),
                              SnmpdDropIn::forCommunity(QStringLiteral("abc"), std::nullopt).toUtf8());
    EXPECT_EQ(run.status, AgentHelper::Refused);
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("does not include")));
    EXPECT_FALSE(QFile::exists(dropInPath()));
    EXPECT_TRUE(systemctlCalls().isEmpty());
}

// A link at the drop-in's name is replaced, never written through, also when
// it is swapped in while the helper writes; a link in place of the folder is
// refused.
TEST_F(AgentHelperFixture, LinksAtTheDropInAreReplacedNeverFollowed)
{
    // Stands for a file elsewhere that a write through the link would overwrite. Its bytes are
    // compared after each kind of attempt.
    const QString victim = root.filePath(QStringLiteral("victim.conf"));
    const QByteArray victimBytes = "root's own file\n";
    writeFile(victim, victimBytes);
    const QByteArray dropIn = SnmpdDropIn::forCommunity(QStringLiteral("l1nk"), std::nullopt).toUtf8();

    ASSERT_TRUE(QFile::link(victim, dropInPath()));
    const Run run = runHelper(QStringList{QStringLiteral("install")} + paths(), dropIn);
    ASSERT_EQ(run.status, 0) << run.stderrText.toStdString();
    EXPECT_EQ(EnablerTestFiles::read(victim), victimBytes);
    // Reading the drop-in would follow a link and could find the right bytes in the wrong file, so
    // the name itself is checked for being a link.
    EXPECT_FALSE(QFileInfo(dropInPath()).isSymLink());
    EXPECT_EQ(EnablerTestFiles::read(dropInPath()), dropIn);

    // The folder itself a link to another folder: refused, nothing written there.
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString linkedFolder = root.filePath(QStringLiteral("etc/snmp/linked.d"));
    ASSERT_TRUE(QFile::link(elsewhere, linkedFolder));
    // The configuration has to include the linked folder, or the helper would stop at the missing
    // include and never reach the link.
    writeFile(configPath(), "includeDir " + linkedFolder.toUtf8() + "\n");
    const Run refused = runHelper({QStringLiteral("install"), QStringLiteral("--config"), configPath(),
                                   QStringLiteral("--dropin-dir"), linkedFolder, QStringLiteral("--systemctl"), systemctl(),
                                   QStringLiteral("--agent-port"), QStringLiteral("0")},
                                  dropIn);
    // The input and the include are in order and only the place to write is not, so the status is
    // WriteFailed and not Refused.
    EXPECT_EQ(refused.status, AgentHelper::WriteFailed);
    EXPECT_TRUE(refused.stderrText.contains(QStringLiteral("a link is not followed"))) << refused.stderrText.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Includes the real folder again, which the installs below depend on.
    writeFile(configPath(), "includeDir " + dropInDir().toUtf8() + "\n");

    // A link swapped in and out at the name the whole time the helper runs.
    std::atomic<bool> stop{false};
    // symlink() fails when the name is taken, so the link is made under a second name and renamed
    // over the drop-in. rename() replaces the old entry in one step, and it needs both names on
    // the same file system, hence the same folder.
    std::thread swapper([&] {
        const QByteArray name = QFile::encodeName(dropInPath());
        const QByteArray temporary = QFile::encodeName(root.filePath(QStringLiteral("etc/snmp/snmpd.conf.d/.swap")));
        const QByteArray target = QFile::encodeName(victim);
        while (!stop) {
            ::unlink(temporary.constData());
            if (::symlink(target.constData(), temporary.constData()) == 0)
                ::rename(temporary.constData(), name.constData());
        }
        ::unlink(temporary.constData());
    });
    int installedRuns = 0;
    for (int i = 0; i < 30; ++i) {
        // Each run may end either way, installed or WriteFailed, depending on when the link is
        // swapped in. What has to hold every time is that the link's target keeps its bytes.
        const Run raced = runHelper(QStringList{QStringLiteral("install")} + paths(), dropIn);
        if (raced.status == 0)
            ++installedRuns;
        else
            EXPECT_EQ(raced.status, AgentHelper::WriteFailed) << raced.stderrText.toStdString();
        ASSERT_EQ(EnablerTestFiles::read(victim), victimBytes) << "run " << i << " wrote through the link";
    }
    // The thread loops until it sees the flag, so it is set before join(). The thread uses locals
    // of this test by reference and has to end before they do.
    stop = true;
    swapper.join();
    // At least one of the 30 runs has to succeed, or a helper that fails every time would pass as
    // well.
    EXPECT_GT(installedRuns, 0) << "the helper never got to write while the link was swapped";
}

// Standard input is read to its end, whatever pieces it arrives in.
TEST_F(AgentHelperFixture, InputArrivingInPiecesIsReadToItsEnd)
{
    const QByteArray dropIn = SnmpdDropIn::forCommunity(QStringLiteral("p1eces"), std::nullopt).toUtf8();
    int pipeFds[2];
    // With O_CLOEXEC neither end of the pipe stays open in the helper. If it inherited the write
    // end, it would hold its own input open and never see the end of it.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    QProcess p;
    // Keeps QProcess from connecting a pipe of its own, since the test needs to control when each
    // piece is sent.
    p.setStandardInputFile(QProcess::nullDevice());
    const int readEnd = pipeFds[0];
    // Runs in the child after QProcess has set up the standard channels and before the helper
    // starts, so the pipe takes the place of the null device. The copy made by dup2() does not
    // carry O_CLOEXEC and stays open in the helper.
    p.setChildProcessModifier([readEnd] { ::dup2(readEnd, STDIN_FILENO); });
    p.start(QStringLiteral(CORVANE_AGENT_HELPER_BINARY), QStringList{QStringLiteral("install")} + paths());
    ASSERT_TRUE(p.waitForStarted());
    ::close(pipeFds[0]);
    // Rounds down, and the second write sends whatever is left: 101 bytes go as 50 and 51.
    const int half = int(dropIn.size() / 2);
    ASSERT_EQ(::write(pipeFds[1], dropIn.constData(), size_t(half)), half);
    // The first piece is taken before the second is sent.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            // FIONREAD gives the number of bytes still unread in the pipe; 0 means that the helper
            // has taken the first piece. Without this wait both pieces could arrive in a single
            // read.
            int pending = 0;
            return ::ioctl(pipeFds[1], FIONREAD, &pending) == 0 && pending == 0;
        },
        30000))
        << "the helper did not read the first piece of its input";
    ASSERT_EQ(::write(pipeFds[1], dropIn.constData() + half, size_t(dropIn.size() - half)), dropIn.size() - half);
    ::close(pipeFds[1]);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(EnablerTestFiles::read(dropInPath()), dropIn);
}

// Install as a transaction against Debian's snmpd: systemctl's stand-in runs
// the agent on a port of the test's. A drop-in the agent cannot start with
// (the test build's fault) puts the previous one back and leaves the agent
// answering with the old community.
TEST_F(AgentHelperFixture, AnAgentThatDoesNotComeBackGetsThePreviousDropInBack)
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/snmpd")))
        GTEST_SKIP() << "needs Debian's snmpd";
    // The same port goes into the agent's configuration and to the helper, so the helper asks the
    // agent that this test runs.
    const quint16 port = SnmpTestAgent::freeUdpPort();
    writeFile(configPath(), "agentaddress udp:127.0.0.1:" + QByteArray::number(port) + "\nincludeDir "
                                + dropInDir().toUtf8() + "\n");
    // Writes over the script from SetUp in place, so the file keeps its execute permission.
    writeFile(systemctl(), EnablerTestFiles::agentService(root.path(), configPath()));
    // Stops the agent on every way out, including an ASSERT that returns early, or the agent would
    // go on running after the test. The temporary folder belongs to the fixture and is deleted
    // later, so the pid file is still there.
    struct AgentStopper {
        QString pidFile;
        ~AgentStopper() { EnablerTestFiles::stopAgent(pidFile); }
    } stopper{root.filePath(QStringLiteral("snmpd.pid"))};
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    const QStringList install{QStringLiteral("install"), QStringLiteral("--config"), configPath(), QStringLiteral("--dropin-dir"),
                              dropInDir(), QStringLiteral("--systemctl"), systemctl(), QStringLiteral("--agent-port"),
                              QString::number(port)};
    const QByteArray old = SnmpdDropIn::forCommunity(QStringLiteral("0ld-community"), std::nullopt).toUtf8();
    const Run first = runHelper(install, old);
    ASSERT_EQ(first.status, 0) << first.stderrText.toStdString();
    // The old community has to answer before the failed install, so that its answer afterwards
    // means a return to a working state.
    ASSERT_TRUE(AgentProbe::answers(host, QStringLiteral("0ld-community")));
    // Mode and group are noted as well as the bytes, because a file put back with other rights
    // could be unreadable to the agent's account.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(dropInPath()).constData(), &before), 0);

    const QByteArray broken = SnmpdDropIn::forCommunity(QStringLiteral("n3w-community"), std::nullopt).toUtf8();
    const Run failed = runHelper(install + QStringList{QStringLiteral("--test-fault")}, broken);
    // A status of its own tells a change that was tried and undone from a refusal, which changes
    // nothing.
    EXPECT_EQ(failed.status, AgentHelper::RolledBack) << failed.stderrText.toStdString();
    EXPECT_TRUE(failed.stderrText.contains(QStringLiteral("The previous configuration was put back")))
        << failed.stderrText.toStdString();
    EXPECT_EQ(EnablerTestFiles::read(dropInPath()), old);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(dropInPath()).constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The agent may still be starting when the helper exits, so it is asked again for up to 20
    // seconds.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return AgentProbe::answers(host, QStringLiteral("0ld-community")); }, 20000))
        << "the agent is not answering with the old community again";
    // Asked only once the agent is known to answer. Before that, silence could simply mean that no
    // agent was running.
    EXPECT_FALSE(AgentProbe::answers(host, QStringLiteral("n3w-community")));

    // Without an earlier drop-in, the failed one is removed.
    ASSERT_TRUE(QFile::remove(dropInPath()));
    // The failed install now has nothing to go back to, so undoing it means that no drop-in is
    // left.
    const Run fresh = runHelper(install + QStringList{QStringLiteral("--test-fault")}, broken);
    EXPECT_EQ(fresh.status, AgentHelper::RolledBack) << fresh.stderrText.toStdString();
    EXPECT_FALSE(QFile::exists(dropInPath()));

    // And without the fault the new community is installed and answers.
    const Run good = runHelper(install, broken);
    // The bytes are the same as in the two failed runs, so only the fault option had made those
    // fail.
    ASSERT_EQ(good.status, 0) << good.stderrText.toStdString();
    EXPECT_TRUE(AgentProbe::answers(host, QStringLiteral("n3w-community")));
}

} // namespace
