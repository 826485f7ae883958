/*
 * Picks sublists out of the target list by testing visibility and configuration values. The public
 * methods differ just in the predicate they hand to filtered, which keeps the input order. The
 * results share the caller's target objects and may overlap: a visible target with ViewMode 1 is
 * in both detailed and visible.
 */
#include "TargetArrangement.h"

#include "ConfigurationKeys.h"

namespace {
// Null entries are dropped before the predicate runs, so a predicate can take a reference.
template <typename Predicate>
MonitoredTarget::TargetList filtered(const MonitoredTarget::TargetList &targets, Predicate keep)
{
    MonitoredTarget::TargetList result;
    for (const std::shared_ptr<MonitoredTarget> &target : targets)
        if (target && keep(*target))
            result.append(target);
    return result;
}

// "configuration.ViewMode=%d": a missing value compares as no match.
bool hasViewMode(const MonitoredTarget &target, qint64 mode)
{
    const ConfigurationTargetRef config = target.configuration();
    return config && config->contains(Keys::ViewMode) && config->integerValue(Keys::ViewMode) == mode;
}
} // namespace

MonitoredTarget::TargetList TargetArrangement::detailed(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) { return hasViewMode(t, 1) && t.isVisible(); });
}

// A visible target whose ViewMode is missing or 2 is in neither this list nor detailed, though
// visible still returns it.
MonitoredTarget::TargetList TargetArrangement::summary(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) { return hasViewMode(t, 0) && t.isVisible(); });
}

MonitoredTarget::TargetList TargetArrangement::visible(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) { return t.isVisible(); });
}

MonitoredTarget::TargetList TargetArrangement::notVisible(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) { return !t.isVisible(); });
}

// A target without the key is not listed, and visibility plays no part, so a hidden target can
// appear here.
MonitoredTarget::TargetList TargetArrangement::disabled(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) {
        const ConfigurationTargetRef config = t.configuration();
        return config && config->contains(Keys::TargetEnabled) && !config->boolValue(Keys::TargetEnabled);
    });
}

MonitoredTarget::TargetList TargetArrangement::menuBar(const MonitoredTarget::TargetList &targets)
{
    return filtered(targets, [](const MonitoredTarget &t) {
        const ConfigurationTargetRef config = t.configuration();
        return config && config->integerValue(Keys::ShowInMenubar) == 1 && t.isVisible();
    });
}
