/*
 * Turns the raw values of a target configuration into a monitor configuration and decides when two
 * of them count as equal. fromTarget() picks the near or the far monitor's three keys and hands
 * them to the constructor, which keeps a field's default when its value does not fit. The
 * comparison looks just at the field that matters for the kind of measurement, and the enum
 * conversions reject numbers outside their range.
 */
#include "ConnectionQualityMonitorConfig.h"

#include "ConfigurationTarget.h"
#include "QualityKeys.h"

namespace {
bool holdsNumber(const QVariant &value) { return ConfigurationTarget::holdsNumber(value); }
} // namespace

ConnectionQualityMonitorConfig::ConnectionQualityMonitorConfig(const QVariant &monitorWhat, const QVariant &hopNumber,
                                                               const QVariant &monitorAddress)
{
    // A stored 5 or a text leaves LocalNetwork in place: the type check turns the text away,
    // whatFromInteger() the 5.
    if (holdsNumber(monitorWhat)) {
        if (auto w = whatFromInteger(monitorWhat.toLongLong()))
            what = *w;
    }
    if (holdsNumber(hopNumber))
        this->hopNumber = hopNumber.toLongLong();
    if (monitorAddress.typeId() == QMetaType::QString)
        this->monitorAddress = monitorAddress.toString();
}

ConnectionQualityMonitorConfig ConnectionQualityMonitorConfig::fromTarget(const ConfigurationTarget &target, bool second)
{
    using namespace QualityKeys;
    if (second)
        return ConnectionQualityMonitorConfig(target.value(ConnectionQualityMonitorWhat2), target.value(ConnectionQualityNthHop2),
                                              target.value(ConnectionQualityMonitorAddress2));
    return ConnectionQualityMonitorConfig(target.value(ConnectionQualityMonitorWhat), target.value(ConnectionQualityNthHop),
                                          target.value(ConnectionQualityMonitorAddress));
}

std::optional<ConnectionQualityMonitorWhatOptions> ConnectionQualityMonitorConfig::whatFromInteger(qint64 value)
{
    // Checked before the cast, because an enum based on int would accept a 7 and whatText() would
    // then have no name for it.
    if (value < 0 || value > 2)
        return std::nullopt;
    return ConnectionQualityMonitorWhatOptions(int(value));
}

std::optional<ConnectionQualityMonitorModeOptions> ConnectionQualityMonitorConfig::modeFromInteger(qint64 value)
{
    if (value < 0 || value > 1)
        return std::nullopt;
    return ConnectionQualityMonitorModeOptions(int(value));
}

QString ConnectionQualityMonitorConfig::whatText(ConnectionQualityMonitorWhatOptions what)
{
    switch (what) {
    case ConnectionQualityMonitorWhatOptions::LocalNetwork:
        return QStringLiteral("Local Network");
    case ConnectionQualityMonitorWhatOptions::Isp:
        return QStringLiteral("ISP");
    case ConnectionQualityMonitorWhatOptions::Internet:
        return QStringLiteral("Internet");
    }
    return QString();
}

bool ConnectionQualityMonitorConfig::operator==(const ConnectionQualityMonitorConfig &other) const
{
    if (what != other.what)
        return false;
    // An Internet monitor is told apart by address alone, the other kinds by hop alone: two Isp
    // configurations with hop 2 are equal even if their addresses differ.
    if (what == ConnectionQualityMonitorWhatOptions::Internet)
        return monitorAddress == other.monitorAddress;
    return hopNumber == other.hopNumber;
}

QString ConnectionQualityMonitorConfig::description() const
{
    return QStringLiteral("what: ") + whatText(what) + QStringLiteral(" hopNumber: ") + QString::number(hopNumber)
        + QStringLiteral(" monitorAddress: ") + monitorAddress.value_or(QStringLiteral("(unknown)"));
}
