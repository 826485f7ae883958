#pragma once

#include "ConfigurationTarget.h"

#include <QString>
#include <functional>

class KTMetadataController;

// Counts how often the program completed a run of its own and, once this
// build has been used enough with a router target that counted real
// traffic, asks for a review. There is no store here to ask: the request is
// a function that logs (tests install their own).
class AppStoreReview
{
public:
    AppStoreReview() = delete;

    static constexpr int ReviewAskMinStartCount = 4;
    static constexpr qint64 ReviewAskTargetMinimumBytesIn = 50000000;
    static constexpr qint64 ReviewAskTargetMinimumBytesOut = 10000000;

    struct Context
    {
        ConfigurationTargetList configurationTargets;
        KTMetadataController *metadataController = nullptr;
        QString buildVersion;
        std::function<void(const QString &)> sendEvent;
    };
    using ContextProvider = std::function<Context()>;

    static void setContextProvider(ContextProvider provider);
    // The platform's review request; default: log that one was asked for.
    static void setReviewRequester(std::function<void()> requester);
    static void resetToDefaults();

    // Counts this call; when due, asks 2 s later on the main queue.
    static void askForReviewIfAppropriate();
    // Whether a target counted enough traffic to qualify.
    static bool targetQualifies(const ConfigurationTargetRef &target, KTMetadataController *metadata);
};
