/*
 * Answers both lookups, the names and the host for a name, by walking one fixed table built on
 * first use; the name match is exact and case-sensitive, and the first hit wins.
 */
#include "DefaultInternetEndpoints.h"

const QList<DefaultInternetEndpoints::Endpoint> &DefaultInternetEndpoints::table()
{
    static const QList<Endpoint> endpoints{
        {QStringLiteral("Google"), QStringLiteral("dns.google")},
        {QStringLiteral("CloudFlare"), QStringLiteral("one.one.one.one")},
        {QStringLiteral("NetFlix"), QStringLiteral("fast.com")},
    };
    return endpoints;
}

QStringList DefaultInternetEndpoints::names()
{
    QStringList out;
    for (const Endpoint &e : table())
        out << e.name;
    return out;
}

QString DefaultInternetEndpoints::hostNameFor(const QString &name)
{
    for (const Endpoint &e : table())
        if (e.name == name)
            return e.hostName;
    return QString();
}
