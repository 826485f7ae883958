// corvane-networkquality: measures a connection's download and upload
// capacity and its responsiveness under load against a responsiveness server,
// and prints the figures (with -c as one JSON object). The server is named by
// its configuration URL, from -C or from Corvane's "NetworkQualityConfigurationURL"
// setting; nothing is measured without one.

#include "NetworkQualityMeasurement.h"
#include "PropertyList.h"
#include "QualityKeys.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

namespace {
const char *const Usage =
    "usage: corvane-networkquality [-c] [-s] [-C configuration-url]\n"
    "  -c  print the result as one JSON object (throughputs in bits per second)\n"
    "  -s  measure download and upload one after the other (default: both at once)\n"
    "  -C  the responsiveness server's configuration URL (default: the setting \"NetworkQualityConfigurationURL\")\n";

void printError(const QString &text) { std::fprintf(stderr, "corvane-networkquality: %s\n", qPrintable(text)); }

// Corvane's settings, read only (the tool never writes or repairs them).
QVariantMap settings()
{
    // toMap() gives an empty map for a value that is no map, so the lookups in main() then simply
    // find no keys.
    return PropertyList::readFile(UserDefaults::standard().filePath()).toMap();
}

// Reads a positive integer setting. A missing key, a value that does not convert to int, zero and
// negative numbers all give the fallback: with a fallback of 10, both 0 and "abc" give 10, while
// "8" gives 8.
int settingInteger(const QVariantMap &values, const QString &key, int fallback)
{
    bool ok = false;
    const int n = values.value(key).toInt(&ok);
    return ok && n > 0 ? n : fallback;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    bool json = false;
    bool sequential = false;
    QString configurationUrl;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("-c")) {
            json = true;
        } else if (a == QLatin1String("-s")) {
            sequential = true;
        } else if (a == QLatin1String("-C") && i + 1 < arguments.size()) {
            // The next argument is taken as the URL even if it starts with a dash, and ++i keeps
            // the loop from parsing it again. A -C in last place has no value and ends in the
            // unknown-argument branch.
            configurationUrl = arguments.at(++i);
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else {
            printError(QStringLiteral("unknown argument \"%1\"").arg(a));
            std::fputs(Usage, stderr);
            // The exit status tells the cause: 64 for a bad command line, 2 for a missing or
            // unusable URL, 1 for a failed measurement.
            return 64;
        }
    }

    const QVariantMap values = settings();
    // -C wins over the setting. Trimming makes a setting of blanks count as unset.
    if (configurationUrl.isEmpty())
        configurationUrl = values.value(QualityKeys::NetworkQualityConfigurationUrl).toString().trimmed();
    if (configurationUrl.isEmpty()) {
        printError(QStringLiteral("no server to measure against: set \"%1\" to a responsiveness server's "
                                  "configuration URL (or pass -C URL)")
                       .arg(QualityKeys::NetworkQualityConfigurationUrl));
        return 2;
    }
    // StrictMode rejects malformed text that the default tolerant mode would try to repair.
    const QUrl url(configurationUrl, QUrl::StrictMode);
    // isValid() alone would let through relative text such as "config", which has neither scheme
    // nor host.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        printError(QStringLiteral("\"%1\" is not an http or https URL").arg(configurationUrl));
        return 2;
    }

    NetworkQualityMeasurement::Options options;
    options.configurationUrl = url;
    options.sequential = sequential;
    options.loadSeconds = settingInteger(values, QualityKeys::NetworkQualityLoadSeconds, 10);
    options.flows = settingInteger(values, QualityKeys::NetworkQualityParallelFlows, 4);

    NetworkQualityMeasurement measurement(options);
    // Stays 1 unless a measurement succeeds. The lambda below refers to this and other locals of
    // main(), which live until exec() has returned.
    int status = 1;
    QObject::connect(&measurement, &NetworkQualityMeasurement::finished, &app, [&](bool success) {
        if (!success) {
            printError(measurement.errorText());
            status = 1;
        } else {
            const QJsonObject r = measurement.result();
            if (json) {
                std::fputs(QJsonDocument(r).toJson(QJsonDocument::Indented).constData(), stdout);
            } else {
                std::printf("==== SUMMARY ====\n");
                // Throughputs arrive in bits per second: 25000000 prints as 25.000 Mbps.
                std::printf("Uplink capacity: %.3f Mbps\n", r.value(QLatin1String("ul_throughput")).toDouble() / 1e6);
                std::printf("Downlink capacity: %.3f Mbps\n", r.value(QLatin1String("dl_throughput")).toDouble() / 1e6);
                std::printf("Responsiveness: %.0f RPM\n", r.value(QLatin1String("responsiveness")).toDouble());
                std::printf("Idle latency: %.3f milliseconds\n", r.value(QLatin1String("base_rtt")).toDouble());
            }
            std::fflush(stdout);
            status = 0;
        }
        app.exit(status);
    });
    // Started from inside the event loop: exit() does nothing before exec() runs, so a finished()
    // emitted directly from start() would otherwise be lost and the tool would hang.
    QTimer::singleShot(0, &measurement, [&] { measurement.start(); });
    app.exec();
    return status;
}
