// corvane-enabler: configures this computer's SNMP agent for Corvane. The
// community page chooses the community, the enable page installs it through
// the root helper (pkexec) and checks that the agent answers with it; Next
// then tells the running Corvane, whose "Monitor this Mac" sheet goes on.
#include "AppControllerLink.h"
#include "Configuration.h"
#include "InterfaceLook.h"
#include "SingleInstanceGuard.h"
#include "SnmpEnablerWindowController.h"
#include "SystemLog.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log-to-stderr") == 0) {
            SystemLog::setSink([](SystemLog::Channel channel, const QString &line) {
                if (channel != SystemLog::Channel::SystemLog)
                    return;
                std::fprintf(stderr, "%s\n", line.toUtf8().constData());
                std::fflush(stderr);
            });
        }
    }
    QApplication application(argc, argv);
    // The same names as Corvane's: the settings folder, and so the
    // single-instance channel, are shared.
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane Enabler"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvane.svg")));

    // Corvane's look, light or dark as its Appearance setting says.
    AppControllerLink::setUiIsDarkMode(Configuration::queryDarkMode());
    InterfaceLook::apply(InterfaceLook::current());

    SnmpEnablerWindowController window(SnmpEnablerWindowController::Flow::Enabler);
    int status = 1;
    QObject::connect(&window, &QDialog::finished, &application, [&status, &window](int result) {
        if (result != SnmpEnablerWindowController::Finished) {
            SystemLog::log(QStringLiteral("Corvane Enabler: cancelled"));
            status = 1;
            QApplication::quit();
            return;
        }
        status = 0;
        if (SingleInstanceGuard::signalEnablerComplete(3000)) {
            SystemLog::log(QStringLiteral("Corvane Enabler: Corvane was told the agent is ready"));
        } else {
            SystemLog::log(QStringLiteral("Corvane Enabler: Corvane is not running"));
            QMessageBox::information(&window, QStringLiteral("Corvane Enabler"),
                                     QStringLiteral("The SNMP agent is ready. Start Corvane and choose "
                                                    "\"Monitor this computer\" to add it."));
        }
        QApplication::quit();
    });
    window.show();
    QApplication::exec();
    return status;
}
