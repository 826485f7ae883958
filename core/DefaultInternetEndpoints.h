#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The dashboard's default Internet endpoints: three display names, each with
// the host name of a public endpoint of that provider (two DNS resolvers and a
// speed-test site). The table's order is fixed; the settings store registers
// the names in this order as the defaults of "DashboardInternet1Name" to
// "DashboardInternet3Name".
class DefaultInternetEndpoints
{
public:
    struct Endpoint {
        QString name;
        QString hostName;
    };

    DefaultInternetEndpoints() = delete;

    static const QList<Endpoint> &table();
    static QStringList names();
    // The host name for a display name, or an empty text for an unknown name.
    static QString hostNameFor(const QString &name);
};
