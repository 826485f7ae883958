/*
 * Gives preferences tests an in-memory application to run against. A StubHost registers itself as
 * the current application controller, answers queries from public fields the test sets, and
 * records requests in counters and lists. PreferencesFixture writes target records into the
 * configuration and returns handles to them, which StubHost::run turns into running targets.
 * ReloadRecorder listens for the posted change notifications, so it has to exist before the action
 * whose reloads are counted.
 */
#pragma once

#include "AppControllerInterface.h"
#include "ConfigurationFixture.h"
#include "ConfigurationTarget.h"
#include "KTMetadataController.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "PreferencesHost.h"

#include <QMap>
#include <QUrl>
#include <memory>

// A running target whose status the test sets.
class StubTarget : public MonitoredTarget
{
public:
    quint64 code = 2;
    QString error;
    int resetMinimumLatencyCalls = 0;
    quint64 status() const override { return code; }
    QString errorMessage() const override { return error; }
    void resetMinimumLatency() override { ++resetMinimumLatencyCalls; }
};

// Metadata in memory, with the clean-up of removed targets.
class StubMetadata : public KTMetadataController
{
public:
    QVariant get(const QString &key, const ConfigurationTargetRef &target) override
    {
        // A null target reads under a null key, and an unknown target or key gives an invalid
        // QVariant without adding an entry.
        return entries.value(target ? target->stringValue(QStringLiteral("TargetUuid")) : QString()).value(key);
    }
    void set(const QString &key, const QVariant &value, const ConfigurationTargetRef &target, bool immediate) override
    {
        // The target must not be null here, unlike in get. The first value for a new UUID creates
        // its map.
        entries[target->stringValue(QStringLiteral("TargetUuid"))].insert(key, value);
        lastImmediate = immediate;
    }
    void cleanupWithConfigurationTargets(const ConfigurationTargetList &targets) override
    {
        QStringList keep;
        for (const ConfigurationTargetRef &t : targets)
            keep << t->stringValue(QStringLiteral("TargetUuid"));
        // erase returns the following iterator, so the loop header has no increment. With entries
        // A, B, C and targets A and C, only B goes; an empty target list removes everything.
        for (auto it = entries.begin(); it != entries.end();)
            it = keep.contains(it.key()) ? std::next(it) : entries.erase(it);
    }
    bool write() override { return true; }
    QMap<QString, QVariantMap> entries;
    bool lastImmediate = false;
};

// The application as the preferences see it: running targets, metadata and
// a remote-access server whose state the test reads.
class StubHost : public PreferencesHost, public AppControllerInterface
{
public:
    // The destructor sets the current controller to null whichever host registered last, so hosts
    // must not overlap in lifetime.
    StubHost() { AppControllerInterface::setCurrent(this); }
    ~StubHost() override { AppControllerInterface::setCurrent(nullptr); }

    MonitoredTarget::TargetList monitoredTargets() const override { return targets; }
    // The host keeps ownership; the cast lets this const method hand out its own metadata for
    // writing.
    KTMetadataController *metadataController() const override { return const_cast<StubMetadata *>(&metadata); }
    bool uiIsDarkMode() const override { return false; }
    void startWebServer() override
    {
        ++starts;
        // Set failStart before the call. Failed attempts count in starts too, and a successful one
        // clears the earlier error.
        started = !failStart;
        error = failStart ? QStringLiteral("port in use") : QString();
    }
    void stopWebServer() override
    {
        ++stops;
        started = false;
    }
    bool webServerStarted() const override { return started; }
    QString webServerErrorString() const override { return error; }
    std::optional<QUrl> webServerUrl() const override { return url; }
    void preferencesWindowClosed() override { ++closed; }
    // Keeps just the address, without sharing ownership, so entries are for comparing identity and
    // may outlive their target.
    void closeHistoryWindow(const std::shared_ptr<MonitoredTarget> &target) override { closedHistory << target.get(); }
    void monitorThisMac() override { calls << QStringLiteral("monitorThisMac"); }
    void installCorvaneEnabler() override { calls << QStringLiteral("installCorvaneEnabler"); }
    void readLocalAgentState(LocalAgentStateHandler done) override
    {
        calls << QStringLiteral("readLocalAgentState");
        // The handler runs before this method returns, with the texts set beforehand.
        done(agentStateText, agentStateImage);
    }
    void quantizeMainWindowWidth() override { ++quantized; }

    // A running target for the record (same values, its own handle).
    std::shared_ptr<StubTarget> run(const ConfigurationTargetRef &record)
    {
        auto target = std::make_shared<StubTarget>();
        // The copy keeps later edits to the caller's record from going through the same handle as
        // the running target's configuration.
        target->setConfiguration(record->copy());
        targets << target;
        return target;
    }

    MonitoredTarget::TargetList targets;
    StubMetadata metadata;
    int starts = 0;
    int stops = 0;
    int closed = 0;
    int quantized = 0;
    QList<const MonitoredTarget *> closedHistory;
    QStringList calls;
    QString agentStateText;
    QString agentStateImage;
    bool started = false;
    bool failStart = false;
    QString error;
    std::optional<QUrl> url;
};

// Counts the reloads posted.
class ReloadRecorder
{
public:
    ReloadRecorder()
    {
        // The callback captures this, so the recorder must stay in place until its destructor
        // unsubscribes. A notification without softReload reads as false: true, false and a
        // missing value give softCount 1 and hard 2.
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("PreferencesChanged"), nullptr,
            [this](const Notification &n) { soft << n.userInfo.value(QStringLiteral("softReload")).toBool(); });
    }
    ~ReloadRecorder() { NotificationCenter::defaultCenter().removeObserver(token); }
    int hard() const { return int(soft.count(false)); }
    int softCount() const { return int(soft.count(true)); }
    QList<bool> soft;
    NotificationCenter::Token token;
};

class PreferencesFixture : public ConfigurationFixture
{
protected:
    // Stores records as "ConfigurationTargets" and answers them.
    static ConfigurationTargetList storeTargets(const QList<QVariantMap> &records)
    {
        QVariantList list;
        ConfigurationTargetList refs;
        for (const QVariantMap &r : records) {
            list << r;
            // Both lists grow in step, so the handle at index i belongs to the stored record at
            // index i.
            refs << ConfigurationTarget::create(r);
        }
        Configuration::set(QStringLiteral("ConfigurationTargets"), list);
        return refs;
    }
    static QVariantMap record(const QString &uuid, const QString &type, const QString &name)
    {
        return {{QStringLiteral("TargetUuid"), uuid},
                {QStringLiteral("TargetType"), type},
                {QStringLiteral("TargetDescription"), name},
                {QStringLiteral("TargetEnabled"), true}};
    }
    static QStringList storedUuids()
    {
        // Read back through the configuration in list order, so reordering and removal both show.
        QStringList uuids;
        for (const ConfigurationTargetRef &r : Configuration::getConfigurationTargets())
            uuids << r->stringValue(QStringLiteral("TargetUuid"));
        return uuids;
    }
};
