/*
 * Counts calls in the settings and, once the count, the build version and one target's traffic
 * allow it, schedules a review request on the main queue. Targets, metadata and version come from
 * an installed provider; without one the version is empty and the call ends after counting. The
 * prompted version and a zero count are stored when the delayed request runs, not when it is
 * scheduled.
 */
#include "AppStoreReview.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DispatchQueue.h"
#include "KTMetadataController.h"
#include "SystemLog.h"
#include "TargetKeys.h"

namespace {
const QString ProcessCompletedCount = QStringLiteral("ProcessCompletedCount");
const QString LastVersionPromptedForReview = QStringLiteral("LastVersionPromptedForReview");

// A function-local static is built on first use, so it exists however early a setter is called.
AppStoreReview::ContextProvider &contextProvider()
{
    static AppStoreReview::ContextProvider provider;
    return provider;
}

std::function<void()> &reviewRequester()
{
    static std::function<void()> requester;
    return requester;
}

// An integer total as the store keeps it (no text, no fraction).
bool integerValue(const QVariant &value, qint64 &out)
{
    // The type is checked first because toLongLong would also convert text and fractions; an
    // invalid QVariant fails here too, so a missing total disqualifies the target.
    const int type = value.userType();
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
        type != QMetaType::UInt && type != QMetaType::Long && type != QMetaType::ULong)
        return false;
    out = value.toLongLong();
    return true;
}
} // namespace

void AppStoreReview::setContextProvider(ContextProvider provider) { contextProvider() = std::move(provider); }

void AppStoreReview::setReviewRequester(std::function<void()> requester) { reviewRequester() = std::move(requester); }

void AppStoreReview::resetToDefaults()
{
    contextProvider() = {};
    reviewRequester() = {};
}

bool AppStoreReview::targetQualifies(const ConfigurationTargetRef &target, KTMetadataController *metadata)
{
    if (!target || !metadata)
        return false;
    const QString type = target->stringValue(Keys::TargetType);
    if (type != QLatin1String("snmp") && type != QLatin1String("upnp"))
        return false;
    qint64 in = 0, out = 0;
    if (!integerValue(metadata->get(TargetKeys::MD_TotalInBytes, target), in) ||
        !integerValue(metadata->get(TargetKeys::MD_TotalOutBytes, target), out))
        return false;
    // Both limits are exclusive: exactly 50000000 bytes in does not qualify.
    return in > ReviewAskTargetMinimumBytesIn && out > ReviewAskTargetMinimumBytesOut && in != out;
}

void AppStoreReview::askForReviewIfAppropriate()
{
    // Stored before any check, so calls that end early still count towards the minimum; from zero,
    // the fourth call is the first that can pass.
    const qint64 count = Configuration::getInteger(ProcessCompletedCount) + 1;
    Configuration::set(ProcessCompletedCount, count);
    const Context context = contextProvider() ? contextProvider()() : Context();
    if (context.buildVersion.isEmpty())
        return;
    const QVariant last = Configuration::getObject(LastVersionPromptedForReview);
    if (count < ReviewAskMinStartCount || (last.isValid() && last.toString() == context.buildVersion))
        return;
    bool qualifies = false;
    for (const ConfigurationTargetRef &target : context.configurationTargets)
        if (targetQualifies(target, context.metadataController)) {
            qualifies = true;
            break;
        }
    if (!qualifies)
        return;
    const QString version = context.buildVersion;
    const auto sendEvent = context.sendEvent;
    // The captures are copies because the context is gone when this runs, while the requester is
    // looked up at that moment.
    DispatchQueue::mainAsyncAfter(2000, [version, sendEvent] {
        if (sendEvent)
            sendEvent(QStringLiteral("Asking for review"));
        if (reviewRequester())
            reviewRequester()();
        else
            SystemLog::log(QStringLiteral("Corvane: a review would be asked for now (there is no store to ask here)"));
        Configuration::set(LastVersionPromptedForReview, version);
        Configuration::set(ProcessCompletedCount, qint64(0));
    });
}
