// Writes the settings compare-with-conky.sh starts Corvane with: COUNT local
// targets with detailed tiles, one per interface PREFIX0 … PREFIX<COUNT-1>,
// polled every REFRESH_MS milliseconds, no first-time setup, no tray
// pinning of its own (the window is pinned only when the desktop has no tray).
//
//   bench_window_settings COUNT PREFIX REFRESH_MS
// Run it with the XDG folders the program will use (it writes below
// XDG_CONFIG_HOME).

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    SystemLog::setEchoEnabled(false);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s COUNT PREFIX REFRESH_MS\n", argv[0]);
        return 2;
    }
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const qint64 refresh = QString::fromLocal8Bit(argv[3]).toLongLong();
    ConfigurationTargetList targets;
    for (int i = 0; i < count; ++i) {
        const ConfigurationTargetRef local = Configuration::newConfigurationTargetWithDefaults(QStringLiteral("local"));
        local->setValue(Keys::TargetDescription, QStringLiteral("Link %1").arg(i));
        local->setValue(Keys::LocalInterfaceAuto, false);
        local->setValue(Keys::LocalInterfaceName, prefix + QString::number(i));
        local->setValue(Keys::ViewMode, qint64(1)); // detailed tile: strip and graph
        local->setValue(Keys::HideIfUnreachable, false);
        targets.push_back(local);
    }
    Configuration::writeConfigurationTargetsToSharedUserDefaults(targets);
    Configuration::set(Keys::RefreshInterval, refresh);
    Configuration::set(Keys::HasSetPreferences, true);
    Configuration::set(Keys::ShowMonitors, true); // the tiles shown, not folded away
    return 0;
}
