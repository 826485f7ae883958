/*
 * Folds one or more connection-quality targets into a single dashboard hop with one latency and
 * one jitter, from which text, colour, icon and animation speed follow. update() reads the newest
 * samples from the members' series and stores the two averages; the getters combine these stored
 * figures with the members' live state, so the figures are only as fresh as the last update().
 * Where a single answer is needed, as for name, thresholds and colours, the last member of the
 * list speaks for the hop. A hop built with several members also records its own series of
 * averaged latencies.
 */
#include "DashboardTarget.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "ConnectionQuality.h"
#include "ConnectionQualityMonitoredTarget.h"
#include "DashboardIconGlyphs.h"
#include "GraphDataArray.h"
#include "MonotonicClock.h"

#include <algorithm>
#include <cmath>

namespace {
// Converts a sample to qint64 without undefined behaviour: casting a double that is not finite or
// is out of range has no defined result in C++.
qint64 asInteger(double value)
{
    if (!std::isfinite(value))
        return 0;
    // 9.2e18 lies just under the qint64 limit of about 9.223e18, so whatever passes both checks
    // fits the cast.
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}
} // namespace

QString DashboardTarget::placeholderText()
{
    // A dash every desktop font has (a symbol font's private character shows as a box).
    return QStringLiteral("\u2014");
}

DashboardTarget::DashboardTarget(QList<TargetRef> monitoredTargets)
    : monitoredTargets_(std::move(monitoredTargets)), clock_([] { return MonotonicClock::nowNanoseconds(); })
{
    // Only a hop of two or more members needs a series of its own, since its average exists in no
    // member. The choice is made here once; setMonitoredTargets() neither creates nor drops the
    // series.
    if (monitoredTargets_.size() > 1) {
        dataArray_ = std::make_shared<GraphDataArray>(qint64(GraphDataArray::Latency));
        dataArray_->setAutoTrim(true);
        dataArray_->setMaxCount(DataArraySize);
    }
    reset();
}

// Resets because the stored latency, the last update time and the short name were derived from the
// previous members.
void DashboardTarget::setMonitoredTargets(QList<TargetRef> targets)
{
    monitoredTargets_ = std::move(targets);
    reset();
}

// The member that represents the hop. It is null for an empty list and may also be a null entry,
// so callers check it.
DashboardTarget::TargetRef DashboardTarget::monitoredTarget() const
{
    return monitoredTargets_.isEmpty() ? nullptr : monitoredTargets_.last();
}

std::shared_ptr<GraphDataArray> DashboardTarget::dataArray() const
{
    // The hop's own series takes precedence; without one, the graph shows the last member's live
    // series.
    if (dataArray_)
        return dataArray_;
    const TargetRef last = monitoredTarget();
    return last ? last->connectionQualityDataArray() : nullptr;
}

void DashboardTarget::setClock(Clock clock)
{
    // An empty function falls back to the monotonic clock, so update() can call clock_ unchecked.
    clock_ = clock ? std::move(clock) : Clock([] { return MonotonicClock::nowNanoseconds(); });
}

// ---------------------------------------------------------------- update and reset

void DashboardTarget::update()
{
    // Members that are null or have no series add nothing to either list, so they do not pull the
    // averages down.
    std::vector<qint64> latest;
    std::vector<qint64> jitters;
    for (const TargetRef &member : monitoredTargets_) {
        if (!member)
            continue;
        const std::shared_ptr<GraphDataArray> live = member->connectionQualityDataArray();
        if (!live)
            continue;
        // The newest value and its run, together (the run leaves out the
        // oldest sample it is given).
        const GraphDataArray series = live->snapshotOfNewest(JitterValueCount + 1);
        const QVariant newest = series.latestAsNumber();
        if (newest.isValid())
            latest.push_back(asInteger(newest.toDouble()));
        std::vector<qint64> values;
        for (double v : series.latestUnsmoothedDataInRange(0, qint64(JitterValueCount)))
            values.push_back(asInteger(v));
        jitters.push_back(ConnectionQuality::jitter(values));
    }
    // Averages the members' newest latencies, and separately their individual jitters. Jitter is
    // worked out per member first, so a constant difference between two members does not count as
    // jitter.
    latestLatencyMicroseconds_ = ConnectionQuality::average(latest);
    latestJitterMicroseconds_ = ConnectionQuality::average(jitters);

    // A hop with fewer than two members stops here: its samples are already in the member's own
    // series.
    if (monitoredTargets_.size() < 2)
        return;
    const quint64 now = clock_();
    // On the first update after a reset the previous time is 0 and this difference is meaningless,
    // which is why both uses below check for it.
    const quint64 delta = now - previousUpdateAbsoluteTimeNano_;
    if (dataArray_) {
        // The elapsed nanoseconds are turned into milliseconds and compared with 30 times the
        // refresh interval; an interval value of 1000 gives a limit of 30000, so a pause of 31 s
        // counts as a gap. The gap is filled before the new sample is added, keeping the series in
        // time order.
        if (previousUpdateAbsoluteTimeNano_ != 0
            && double(Configuration::getInteger(Keys::RefreshInterval)) * 30 < double(delta / 1000000))
            dataArray_->fillErrorValues(&now, ScaleFactor);
        if (previousUpdateAbsoluteTimeNano_ != 0)
            dataArray_->add(latestLatencyMicroseconds_, false, &delta, &now, ScaleFactor);
    }
    previousUpdateAbsoluteTimeNano_ = now;
}

// Zeroing the update time makes the next update() of a hop with several members set only a new
// time base, without adding a sample. The short name is replaced only when the last member's
// configuration holds a text description; otherwise the earlier name stays.
void DashboardTarget::reset()
{
    latestLatencyMicroseconds_ = 0;
    previousUpdateAbsoluteTimeNano_ = 0;
    const TargetRef last = monitoredTarget();
    const ConfigurationTargetRef config = last ? last->configuration() : nullptr;
    if (!config)
        return;
    const QVariant description = config->value(Keys::TargetDescription);
    if (description.typeId() != QMetaType::QString)
        return;
    QString name = description.toString();
    // Both removals are case-sensitive and take out every occurrence: "ISP to Router Latency"
    // becomes "Router".
    name.remove(QStringLiteral("ISP to "));
    name.remove(QStringLiteral(" Latency"));
    shortName_ = name;
}

// ---------------------------------------------------------------- states

bool DashboardTarget::isUnreachable() const
{
    return std::any_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                       [](const TargetRef &t) { return t && t->isUnreachable(); });
}

// True when no non-null member is reachable, which includes an empty list.
bool DashboardTarget::isAllUnreachable() const
{
    return !std::any_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                        [](const TargetRef &t) { return t && !t->isUnreachable(); });
}

bool DashboardTarget::isAllDisabled() const
{
    return std::any_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                       [](const TargetRef &t) { return t && !t->isEnabled(); });
}

bool DashboardTarget::isInitializing() const
{
    return std::any_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                       [](const TargetRef &t) { return t && t->isInitialising(); });
}

bool DashboardTarget::hasError() const
{
    return std::any_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                       [](const TargetRef &t) { return t && t->hasError(); });
}

// Unlike the other state checks, a null entry makes this false.
bool DashboardTarget::allHaveError() const
{
    return std::all_of(monitoredTargets_.begin(), monitoredTargets_.end(),
                       [](const TargetRef &t) { return t && t->hasError(); });
}

// Jitter counts as unstable in either of two ways: relative to the latency, or by its absolute
// size alone. The relative test also needs a minimum jitter, so tiny variations on a very fast
// line do not trigger it. Multiplying before dividing by 100 keeps the integer arithmetic from
// losing the percentage.
bool DashboardTarget::isUnstable() const
{
    const qint64 jitter = latestJitterMicroseconds_;
    if (jitter >= JitterUnstablePercentMinLatency
        && jitter >= latestLatencyMicroseconds_ * JitterUnstablePercentThreshold / 100)
        return true;
    return jitter >= JitterAbsoluteUnstableThreshold;
}

// The first match wins, so the order is the priority: instability, for instance, hides a member
// that is still starting. An empty list reads as unreachable.
QString DashboardTarget::status() const
{
    if (isAllUnreachable())
        return QStringLiteral("Unreachable");
    if (isAllDisabled())
        return QStringLiteral("Disabled");
    if (allHaveError())
        return QStringLiteral("Error");
    if (isUnstable())
        return QStringLiteral("Unstable");
    if (isInitializing())
        return QStringLiteral("Starting");
    return QString(QLatin1String(""));
}

QString DashboardTarget::latencyText() const
{
    if (isAllUnreachable())
        return placeholderText();
    // When every member has failed, the first available error message takes the place of the
    // number.
    if (allHaveError()) {
        const QString text = errorString();
        return text.isNull() ? placeholderText() : text;
    }
    if (isAllDisabled() || isInitializing())
        return placeholderText();
    const QString text = GraphDataArray::numberAsFormattedString(latestLatencyMicroseconds_, 1);
    return text.isEmpty() ? placeholderText() : text;
}

KTColor DashboardTarget::color() const
{
    // One unreachable or failed member is enough to grey the hop, whereas latencyText() keeps
    // showing a number until all of them are.
    if (isUnreachable() || hasError() || isAllDisabled() || isInitializing())
        return Configuration::secondaryLabelColor();
    KTColor result = Configuration::systemTextColor();
    // The call fails only without a last member. An empty list does get this far, because the
    // checks above find no match in it.
    if (!colorForValue(result, latestLatencyMicroseconds_, maximumLatencyMicroseconds(),
                       ConnectionQualityMonitoredTarget::KT_LATENCY_USESTOREDVALUE))
        return Configuration::disabledControlTextColor();
    return result;
}

// Starting comes first here, ahead of errors, unlike in status(). A failure of all members gives
// the error icon, a failure of some only a warning. A latency exactly at the slight-congestion
// threshold still counts as good.
QString DashboardTarget::statusGlyph() const
{
    if (isInitializing())
        return DashboardIconGlyphs::startingStatus;
    if (isAllUnreachable() || allHaveError() || isAllDisabled())
        return DashboardIconGlyphs::errorStatus;
    if (isUnreachable() || hasError())
        return DashboardIconGlyphs::warningStatus;
    if (isUnstable())
        return DashboardIconGlyphs::warningStatus;
    if (slightCongestionLatencyMicroseconds() < latestLatencyMicroseconds_)
        return DashboardIconGlyphs::warningStatus;
    return DashboardIconGlyphs::okStatus;
}

// Lower latency gives a faster shimmer, bounded below by MinShimmerSpeed; with no positive latency
// it runs at full speed.
double DashboardTarget::shimmerSpeed() const
{
    if (latestLatencyMicroseconds_ <= 0)
        return MaxShimmerSpeed;
    const qint64 latestMs = latestLatencyMicroseconds_ / 1000;
    const qint64 slightMs = slightCongestionLatencyMicroseconds() / 1000;
    const double speed =
        MaxShimmerSpeed - double(slightMs) * (double(latestMs) / double(std::max<qint64>(slightMs, 1))) * 2;
    return speed < MinShimmerSpeed ? MinShimmerSpeed : speed;
}

// Returns the first member's message that is not null, in list order.
QString DashboardTarget::errorString() const
{
    for (const TargetRef &member : monitoredTargets_) {
        if (!member)
            continue;
        const QString message = member->errorMessage();
        if (!message.isNull())
            return message;
    }
    return QString(QLatin1String(""));
}

QString DashboardTarget::detailedDescription() const
{
    QString text(QLatin1String(""));
    for (const TargetRef &member : monitoredTargets_) {
        if (!member)
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += member->detailedDescription();
    }
    return text;
}

QString DashboardTarget::firstMonitorAddress() const
{
    const TargetRef first = monitoredTargets_.isEmpty() ? nullptr : monitoredTargets_.first();
    const auto monitor = first ? first->connectionQuality() : nullptr;
    const auto address = monitor ? monitor->monitorAddress() : std::nullopt;
    return address.value_or(QString(QLatin1String("")));
}

QString DashboardTarget::secondMonitorAddress() const
{
    const TargetRef last = monitoredTarget();
    const auto monitor = last ? last->connectionQuality() : nullptr;
    const auto address = monitor ? monitor->monitorAddress() : std::nullopt;
    return address.value_or(QString(QLatin1String("")));
}

// ---------------------------------------------------------------- limits and colours

qint64 DashboardTarget::minimumLatencyMicroseconds() const
{
    // Starts empty rather than at 0, because a starting 0 would win against every positive
    // minimum.
    std::optional<qint64> smallest;
    for (const TargetRef &member : monitoredTargets_)
        if (member) {
            const qint64 m = member->minimumLatencyMicroseconds();
            smallest = smallest ? std::min(*smallest, m) : m;
        }
    return smallest.value_or(0);
}

qint64 DashboardTarget::maximumLatencyMicroseconds() const
{
    std::optional<qint64> largest;
    for (const TargetRef &member : monitoredTargets_)
        if (member) {
            const qint64 m = member->maximumLatencyMicroseconds();
            largest = largest ? std::max(*largest, m) : m;
        }
    return largest.value_or(0);
}

std::pair<qint64, qint64> DashboardTarget::getCongestionLatencies(qint64 minimumLatencyMicroseconds) const
{
    const TargetRef last = monitoredTarget();
    return last ? last->getCongestionLatencies(minimumLatencyMicroseconds) : std::pair<qint64, qint64>{0, 0};
}

// Mixes two sources: the smallest minimum latency of all members is handed to the last member,
// whose configuration turns it into thresholds.
qint64 DashboardTarget::slightCongestionLatencyMicroseconds() const
{
    return getCongestionLatencies(minimumLatencyMicroseconds()).first;
}

// Always writes the colour, even on failure; the result tells whether it came from a member or is
// the disabled-text fallback.
bool DashboardTarget::colorForValue(KTColor &color, qint64 value, qint64 maximumMicroseconds,
                                    qint64 minimumLatencyMicrosecond) const
{
    const TargetRef last = monitoredTarget();
    if (!last) {
        color = Configuration::disabledControlTextColor();
        return false;
    }
    color = last->colorForValue(value, maximumMicroseconds, minimumLatencyMicrosecond);
    return true;
}

CongestionColorSet DashboardTarget::getColorsAndLatencies(qint64 maximumMicroseconds,
                                                          qint64 minimumLatencyMicrosecond) const
{
    const TargetRef last = monitoredTarget();
    return last ? last->getColorsAndPositions(maximumMicroseconds, minimumLatencyMicrosecond) : CongestionColorSet{};
}
