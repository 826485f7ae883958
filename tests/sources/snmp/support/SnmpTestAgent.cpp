#include "SnmpTestAgent.h"

#include "LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUdpSocket>
#include <QUuid>

SnmpTestAgent::SnmpTestAgent() = default;

SnmpTestAgent::~SnmpTestAgent()
{
    stop();
}

QString SnmpTestAgent::standardConfiguration()
{
    return QStringLiteral(
        "rocommunity public 127.0.0.1\n"
        "rwcommunity private 127.0.0.1\n"
        "createUser shauser SHA \"shapassword1\" AES \"aespassword1\"\n"
        "createUser md5user MD5 \"md5password1\" DES \"despassword1\"\n"
        "createUser authuser SHA \"authpassword1\"\n"
        "createUser plainuser\n"
        "rouser shauser priv\n"
        "rouser md5user priv\n"
        "rouser authuser auth\n"
        "rouser plainuser noauth\n"
        "syslocation Test bench\n"
        "syscontact bench@example.invalid\n");
}

quint16 SnmpTestAgent::freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

bool SnmpTestAgent::start(const QString &configuration, const QStringList &listen, const QStringList &prefix)
{
    stop();
    folder = TestSupport::tempPath(QStringLiteral("snmpd-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(folder + QStringLiteral("/persistent"));
    const QString confPath = folder + QStringLiteral("/snmpd.conf");
    QFile conf(confPath);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(configuration.toUtf8());
    conf.close();

    QStringList addresses = listen;
    if (addresses.isEmpty()) {
        listenPort = freeUdpPort();
        addresses << QStringLiteral("udp:127.0.0.1:%1").arg(listenPort);
    }
    QStringList arguments = prefix;
    arguments << QStringLiteral("snmpd") << QStringLiteral("-f") << QStringLiteral("-Lo") << QStringLiteral("-C")
              << QStringLiteral("-c") << confPath << QStringLiteral("-p") << folder + QStringLiteral("/snmpd.pid")
              << addresses.join(QLatin1Char(','));
    process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), folder + QStringLiteral("/persistent"));
    // The agent needs no MIB files; this keeps its log free of lookups.
    environment.insert(QStringLiteral("MIBS"), QString());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    const QString program = arguments.takeFirst();
    process->start(program, arguments);
    if (!process->waitForStarted(5000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        process->waitForReadyRead(100);
        collected += process->readAll();
        if (collected.contains("NET-SNMP version"))
            return true;
        if (process->state() != QProcess::Running)
            return false;
    }
    return false;
}

void SnmpTestAgent::stop()
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    collected += process->readAll();
    process.reset();
}

QString SnmpTestAgent::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(listenPort);
}

QString SnmpTestAgent::output() const
{
    if (process)
        collected += process->readAll();
    return QString::fromUtf8(collected);
}
