/*
 * Checks how target records are built, stored, migrated, read back and compared, working through
 * the static Configuration interface and then looking at the settings file and the keychain
 * directly. A typical test writes a settings file or a record list, reads it with
 * getConfigurationTargets(), and compares both the returned records and what the file holds
 * afterwards. The helpers at the top build map-shaped records, so that each case can state just
 * its difference from a complete one. Configuration, Keychain and SecretStore hold state shared by
 * the whole process, so tests call resetForTesting() where a value has to come from storage and
 * not from memory. The keychain tests skip themselves without a Secret Service, and the
 * failing-keychain case runs in a child process with a changed environment.
 */
#include "ConfigurationFixture.h"
#include "LogCapture.h"
#include "SecretStore.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

namespace {
// Builds the stored form of a dropdown setting, its label next to its value. Callers pass the
// exact number type, qint64(0) or 0.0, because several tests compare type ids as well as values.
QVariantMap choice(const QString &label, const QVariant &value) { return {{"label", label}, {"value", value}}; }

// A record as the current version stores it: every key a migration looks at, no secrets.
QVariantMap completeStoredRecord(const QString &uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    // The default argument is evaluated at each call, so two calls without an argument give
    // records with different TargetUuid values. Lists of several records rely on this, since
    // keychain accounts are named after the uuid. Leaving out any key here that a migration looks
    // at would make the "not rewritten" cases fail.
    QVariantMap r{{"TargetType", "snmp"},
                  {"TargetUuid", uuid},
                  {"SnmpHostname", "127.0.0.1"},
                  {"AutomaticScaling", true},
                  {"ScaleFactor", 1.0},
                  {"GraphHistoryLength", choice("15 minutes", qint64(15))},
                  {"LoggingRotateFrequency", choice("Daily", qint64(2))},
                  {"LoggingWriteFrequency", choice("15 minutes", qint64(2))},
                  {"GraphZoom", qint64(3)},
                  {"TargetEnabled", false},
                  {"EstimateUsageOnRestart", false},
                  {"ConnectionQualityPacketLossColor", KTColor::rgb(1, 0, 0).archive()}};
    return r;
}

// Takes the record by value, so the caller's map stays as it is and one complete record can serve
// many cases. Removing a key that is not there does nothing.
QVariantMap without(QVariantMap r, const QStringList &keys)
{
    for (const QString &k : keys)
        r.remove(k);
    return r;
}

// Works on its own copy like without(). A key present in both maps ends up with the value from
// changes, so with(complete, {{"GraphZoom", 0.5}}) replaces the stored zoom of 3.
QVariantMap with(QVariantMap r, const QVariantMap &changes)
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// Upper case without braces is the form that the pattern in ANewRecordCarriesEveryDefault demands
// of a generated TargetUuid.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
} // namespace

using TargetRecords = ConfigurationFixture;

// Pins the full set of keys, values and number types of a new record. A default that is added,
// dropped or retyped in Configuration has to be changed here too.
TEST_F(TargetRecords, ANewRecordCarriesEveryDefault)
{
    // "local" is passed in and comes back as TargetType; no record is stored at this point, which
    // is why ShowInMenubar is expected to be true.
    const ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults("local");
    // Shared by the dropdowns whose automatic value is an integer. GraphScale has the same label
    // but a double 0.0, so it needs an entry of its own.
    const QVariantMap automatic = choice("Automatic", qint64(0));
    const QVariantMap expected{
        {"TargetType", "local"},
        {"SnmpHostname", ""},
        {"SnmpCommunity", "public"},
        {"SnmpVersion", qint64(1)},
        {"SnmpTimeout", 2.0},
        {"SnmpV3SecurityLevel", qint64(0)},
        {"SnmpV3AuthProtocol", qint64(1)},
        {"SnmpV3PrivProtocol", qint64(1)},
        {"UpnpDeviceUuid", ""},
        {"UpnpDeviceFriendlyName", ""},
        {"UpnpDeviceXmlLocation", ""},
        {"ConnectionQualityMonitorMode", qint64(0)},
        {"ConnectionQualityMonitorWhat", qint64(0)},
        {"ConnectionQualityMonitorWhat2", qint64(1)},
        {"ConnectionQualityNthHop", qint64(2)},
        {"ConnectionQualityNthHop2", qint64(2)},
        {"ConnectionQualityLatencyScale", automatic},
        {"ConnectionQualityMinimumLatency", qint64(0)},
        {"ConnectionQualityNormalCongestionColor", Configuration::defaultNormalCongestionColor().archive()},
        {"ConnectionQualitySlightCongestionColor", Configuration::defaultSlightCongestionColor().archive()},
        {"ConnectionQualityHeavyCongestionColor", Configuration::defaultHeavyCongestionColor().archive()},
        {"ConnectionQualityPacketLossColor", Configuration::defaultPacketLossColor().archive()},
        {"ConnectionQualitySlightCongestionLatency", 75.0},
        {"ConnectionQualityHeavyCongestionLatency", 125.0},
        {"ConnectionQualityStatusBackgroundColor", true},
        {"MinimumLatencyShowOnGraph", true},
        {"MinimumLatencyShowLabel", true},
        {"MinimumLatencyResetOnStartup", true},
        {"ScalingFactor", 1.0},
        {"AutomaticScaling", true},
        {"InterfaceIndex", qint64(-1)},
        {"TargetEnabled", true},
        {"MenuBarMiniGraphEnabled", true},
        {"MenuBarMiniGraphWidth", qint64(2)},
        {"MenuBarTotalsEnabled", false},
        {"ShowInMenubar", true},
        {"SwapUpDown", false},
        {"ViewMode", qint64(1)},
        {"HideIfUnreachable", true},
        {"GraphSmoothScrolling", true},
        {"DownloadColor", Configuration::defaultDownColor().archive()},
        {"UploadColor", Configuration::defaultUpColor().archive()},
        {"TintViewWithDownloadColor", false},
        {"FlashStatusWithActivity", true},
        {"InboundBandwidthDropdown", automatic},
        {"OutboundBandwidthDropdown", automatic},
        {"GraphScale", choice("Automatic", 0.0)},
        {"TotalsAutoResetDay", choice("1st", qint64(1))},
        {"TotalsAutoResetHour", qint64(0)},
        {"TotalsAutoReset", false},
        {"OutboundBandwidthShowOnGraph", true},
        {"InboundBandwidthShowOnGraph", true},
        {"InboundBandwidthShowLabel", true},
        {"OutboundBandwidthShowLabel", true},
        {"GraphLockYScaleToView", true},
        {"GraphZoom", qint64(3)},
        {"GraphShowAbsoluteTimes", false},
        {"HistoryGraphPeriod", qint64(2)},
        {"GraphHistoryLength", choice("15 minutes", qint64(15))},
        {"LoggingRotateFrequency", choice("Daily", qint64(2))},
        {"LoggingWriteFrequency", choice("15 minutes", qint64(2))},
    };
    // take() returns the random uuid and also removes it from the map, so the key comparison
    // further down sees just the predictable keys.
    QVariantMap actual = t->toMap();
    const QString uuid = actual.take("TargetUuid").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        EXPECT_EQ(actual.value(it.key()), it.value()) << it.key().toStdString();
        // QVariant compares numbers across types, so qint64(2) equals 2.0 and the check above
        // would let a changed type through. The type id is therefore compared separately.
        EXPECT_EQ(actual.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
    }
    // QVariantMap keeps its keys sorted, so the two key lists can be compared directly whatever
    // the order of insertion. The loop above finds missing or wrong entries, and this check finds
    // extra ones.
    EXPECT_EQ(QStringList(actual.keys()), QStringList(expected.keys())) << "no other key";
    EXPECT_NE(Configuration::newConfigurationTargetWithDefaults("snmp")->stringValue("TargetUuid"), uuid);
    // SetUp() removed the settings file, so its absence here shows that neither of the two records
    // built above was saved.
    EXPECT_FALSE(QFileInfo::exists(settingsPath())) << "building a record writes nothing";
}

TEST_F(TargetRecords, TheTimeoutOfANewRecordIsTheGlobalDefaultAtCreation)
{
    // The global value must be set before the record is built, as it is copied into the record's
    // own SnmpTimeout. Without this line the expected timeout would be 2.0, as in the table of
    // defaults.
    Configuration::set(Keys::SnmpDefaultTimeout, 3.5);
    EXPECT_DOUBLE_EQ(Configuration::newConfigurationTargetWithDefaults("snmp")->doubleValue("SnmpTimeout"), 3.5);
}

TEST_F(TargetRecords, OnlyTheFirstRecordShownInTheMenuBarGetsShowInMenubar)
{
    const ConfigurationTargetRef first = Configuration::newConfigurationTargetWithDefaults("snmp");
    EXPECT_TRUE(first->boolValue("ShowInMenubar"));
    // The check goes by the stored list: the first record already has the flag in memory, but it
    // does not count until the list is written.
    EXPECT_FALSE(Configuration::haveTargetWithShowInMenuEnabled());
    Configuration::writeConfigurationTargetsToSharedUserDefaults({first});
    EXPECT_TRUE(Configuration::haveTargetWithShowInMenuEnabled());
    EXPECT_FALSE(Configuration::newConfigurationTargetWithDefaults("upnp")->boolValue("ShowInMenubar"));

    // Once the stored record gives the flag up, no stored record has it, and the next new record
    // gets it again.
    first->setValue("ShowInMenubar", false);
    Configuration::writeConfigurationTargetsToSharedUserDefaults({first});
    EXPECT_TRUE(Configuration::newConfigurationTargetWithDefaults("upnp")->boolValue("ShowInMenubar"));
}

// Table-driven: each case writes a stored list, reads it once, then checks the returned records,
// whether the list in the file was rewritten, and which version was recorded.
TEST_F(TargetRecords, MigrationsOfStoredRecords)
{
    // A stored record without GraphHistoryLength is given one hour, unlike a new record, which
    // starts with 15 minutes.
    const QVariantMap oneHour = choice("1 hour", qint64(60));
    struct Case {
        const char *what;
        // The raw entries as they stand in the file before the read.
        QVariantList stored;
        // Expected values per returned record (only the keys named).
        QList<QVariantMap> expected;
        // True when the read has to write the list back. A repaired GraphZoom alone does not count
        // as a reason to write.
        bool rewritten;
        // An invalid QVariant means that the key must be absent: value() on a missing key also
        // returns an invalid QVariant, and the two compare equal.
        QVariant version; // "ConfigurationVersion" afterwards
    };
    // One record shared by many cases. Where a case stores two records, the second comes from a
    // fresh completeStoredRecord() call, so that their uuids differ.
    const QVariantMap complete = completeStoredRecord();
    // Two rules meet in GraphZoom. A record without GraphHistoryLength gets a zoom of 2.0, a
    // double, even if it had a zoom of 3. Otherwise a zoom that is missing, not a number or
    // outside 1 to 5 becomes qint64(3), so 7 and 0.5 turn into 3 while 1 and 5.0 pass unchanged.
    // The recorded version follows the last record that sets one: a list ending with a record that
    // lacks just AutomaticScaling records "2.1.0", although a record lacking all migrated keys
    // gives "3.0.0".
    const std::vector<Case> cases{
        {"a record with none of the migrated keys",
         {QVariantMap{{"TargetType", "snmp"}, {"TargetUuid", newUuid()}}},
         {{{"AutomaticScaling", true},
           {"ScaleFactor", 1.0},
           {"GraphHistoryLength", oneHour},
           {"LoggingRotateFrequency", choice("Daily", qint64(2))},
           {"LoggingWriteFrequency", choice("15 minutes", qint64(2))},
           {"GraphZoom", 2.0},
           {"TargetEnabled", true},
           {"EstimateUsageOnRestart", true},
           {"ConnectionQualityPacketLossColor", Configuration::defaultPacketLossColor().archive()}}},
         true,
         "3.0.0"},
        {"a complete record", {complete}, {complete}, false, QVariant()},
        {"a record written by hand reads every optional key as a new record has it, and keeps its own",
         {QVariantMap{{"TargetType", "local"},
                      {"TargetUuid", newUuid()},
                      {"TargetEnabled", true},
                      {"TargetDescription", "Loopback"},
                      {"LocalInterfaceAuto", false},
                      {"LocalInterfaceName", "lo"},
                      {"ShowInMenubar", true},
                      {"HideIfUnreachable", false}}},
         {{{"ViewMode", qint64(1)},
           {"MenuBarMiniGraphEnabled", true},
           {"MenuBarMiniGraphWidth", qint64(2)},
           {"MenuBarTotalsEnabled", false},
           {"SwapUpDown", false},
           {"InboundBandwidthDropdown", choice("Automatic", qint64(0))},
           {"DownloadColor", Configuration::defaultDownColor().archive()},
           {"ShowInMenubar", true},
           {"HideIfUnreachable", false},
           {"LocalInterfaceName", "lo"},
           {"SnmpCommunity", QVariant()}}},
         true,
         "3.0.0"},
        {"a zoom of 7 alone is repaired but not written",
         {with(complete, {{"GraphZoom", qint64(7)}})},
         {{{"GraphZoom", qint64(3)}}},
         false,
         QVariant()},
        {"a zoom of 0.5 is repaired and written with another change",
         {without(with(complete, {{"GraphZoom", 0.5}}), {"EstimateUsageOnRestart"})},
         {{{"GraphZoom", qint64(3)}, {"EstimateUsageOnRestart", true}}},
         true,
         QVariant()},
        {"a zoom that is not a number", {with(complete, {{"GraphZoom", "wide"}})}, {{{"GraphZoom", qint64(3)}}}, false,
         QVariant()},
        {"a missing zoom", {without(complete, {"GraphZoom"})}, {{{"GraphZoom", qint64(3)}}}, false, QVariant()},
        {"zoom limits 1 and 5 pass",
         {with(complete, {{"GraphZoom", qint64(1)}}), with(completeStoredRecord(), {{"GraphZoom", 5.0}})},
         {{{"GraphZoom", qint64(1)}}, {{"GraphZoom", 5.0}}},
         false,
         QVariant()},
        {"the version of the last migrated record wins",
         {without(complete, {"GraphHistoryLength"}), without(completeStoredRecord(), {"AutomaticScaling"})},
         {{{"GraphHistoryLength", oneHour}, {"GraphZoom", 2.0}},
          {{"AutomaticScaling", true}, {"ScaleFactor", 1.0}, {"GraphZoom", qint64(3)}}},
         true,
         "2.1.0"},
        {"a missing TargetEnabled sets no version",
         {without(complete, {"TargetEnabled"})},
         {{{"TargetEnabled", true}, {"EstimateUsageOnRestart", false}}},
         true,
         QVariant()},
        {"a missing packet-loss colour",
         {without(complete, {"ConnectionQualityPacketLossColor"})},
         {{{"ConnectionQualityPacketLossColor", Configuration::defaultPacketLossColor().archive()}}},
         true,
         QVariant()},
        {"present keys of the wrong type are kept",
         {with(complete, {{"AutomaticScaling", "yes"}, {"TargetEnabled", qint64(0)}})},
         {{{"AutomaticScaling", "yes"}, {"TargetEnabled", qint64(0)}}},
         false,
         QVariant()},
    };
    for (const Case &c : cases) {
        // Adds the case's description to each failure message inside this iteration, as all cases
        // share the same assertions.
        SCOPED_TRACE(c.what);
        // Replaces the whole file, so a ConfigurationVersion recorded by the previous case cannot
        // leak into this one, and restarts the store so that the read starts from the file.
        writeSettingsFile({{"ConfigurationTargets", c.stored}});
        const ConfigurationTargetList targets = Configuration::getConfigurationTargets();
        // Has to be an ASSERT, because the loops below index both lists with the same i.
        ASSERT_EQ(targets.size(), c.expected.size());
        for (int i = 0; i < targets.size(); ++i)
            for (auto it = c.expected[i].constBegin(); it != c.expected[i].constEnd(); ++it) {
                // An expected QVariant(), as for SnmpCommunity in the hand-written local record,
                // is met when the returned record has no such key.
                EXPECT_EQ(targets[i]->value(it.key()), it.value()) << "record " << i << " " << it.key().toStdString();
                EXPECT_EQ(targets[i]->value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
            }
        // Taken from the file itself and not from the store, so it shows what the read has really
        // written.
        const QVariantMap disk = settingsOnDisk();
        const QVariantList storedNow = disk.value("ConfigurationTargets").toList();
        if (c.rewritten) {
            // Stored as returned, but for the new-record defaults the read
            // filled in for keys the record lacks (they are not written).
            const QVariantMap defaults = Configuration::newConfigurationTargetWithDefaults("snmp")->toMap();
            // Stops the case on a size mismatch, since storedNow[i] is used for each returned
            // record.
            ASSERT_EQ(storedNow.size(), targets.size());
            for (int i = 0; i < targets.size(); ++i) {
                // SnmpCommunity is a secret field that must not be in the file. With it removed
                // from this copy, a community found in the stored record would be compared with an
                // invalid QVariant and fail.
                QVariantMap returned = targets[i]->toMap();
                returned.remove("SnmpCommunity");
                const QVariantMap stored = storedNow[i].toMap();
                for (auto it = returned.cbegin(); it != returned.cend(); ++it)
                    if (!stored.contains(it.key()))
                        EXPECT_TRUE(defaults.contains(it.key())) << "record " << i << " " << it.key().toStdString();
                // The two loops cover both directions: a key that was returned but not stored has
                // to be one of the new-record defaults, and each stored key must hold exactly the
                // returned value.
                for (auto it = stored.cbegin(); it != stored.cend(); ++it)
                    EXPECT_EQ(returned.value(it.key()), it.value()) << "record " << i << " " << it.key().toStdString();
            }
        } else {
            EXPECT_EQ(storedNow, c.stored) << "the stored list is not rewritten";
        }
        // Checked for rewritten and untouched lists alike, because some migrations rewrite the
        // list without recording a version.
        EXPECT_EQ(disk.value("ConfigurationVersion"), c.version);
    }
}

TEST_F(TargetRecords, ANewRecordGainsEstimateUsageOnRestartAtItsFirstRead)
{
    // A new record does not carry EstimateUsageOnRestart, as the key list in
    // ANewRecordCarriesEveryDefault shows. Its first read therefore runs that migration and writes
    // the key back.
    const ConfigurationTargetRef t = Configuration::newConfigurationTargetWithDefaults("connectionquality");
    Configuration::writeConfigurationTargetsToSharedUserDefaults({t});
    const ConfigurationTargetList read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first()->value("EstimateUsageOnRestart"), QVariant(true));
    QVariantMap afterMigration = settingsOnDisk();
    EXPECT_EQ(afterMigration.value("ConfigurationTargets").toList().first().toMap().value("EstimateUsageOnRestart"),
              QVariant(true));
    // This migration sets no version, so a settings file that has just had its first record read
    // must still be without one.
    EXPECT_FALSE(afterMigration.contains("ConfigurationVersion"));
}

TEST_F(TargetRecords, UnreadableStoredListsAndRecords)
{
    struct Case {
        const char *what;
        QVariant stored;
    };
    // Values of three types that are not lists. The dictionary is a valid record in itself, but it
    // still has to be refused because it is not inside a list.
    const std::vector<Case> notLists{{"text", "snmp"}, {"a dictionary", completeStoredRecord()}, {"a number", qint64(3)}};
    for (const Case &c : notLists) {
        writeSettingsFile({{"ConfigurationTargets", c.stored}});
        // Created after the file is written and anew for each value, so the count of one system
        // log line below belongs to this single read.
        LogCapture log;
        EXPECT_TRUE(Configuration::getConfigurationTargets().isEmpty()) << c.what;
        EXPECT_EQ(settingsOnDisk().value("ConfigurationTargets"), c.stored) << c.what << ": kept as it was";
        EXPECT_EQ(log.systemLogLines().size(), 1) << c.what;
    }

    // A bad entry is skipped and logged; the good ones are read; nothing is rewritten.
    const QVariantMap good1 = completeStoredRecord();
    const QVariantMap good2 = completeStoredRecord();
    // The bad entries stand between two good ones, which shows that reading goes on after a bad
    // entry and that the good ones keep their order.
    const QVariantList mixed{good1, QStringLiteral("garbage"), QVariantList{qint64(1)}, good2};
    writeSettingsFile({{"ConfigurationTargets", mixed}});
    {
        // The enclosing block ends this capture before the next one is created further down.
        LogCapture log;
        const ConfigurationTargetList targets = Configuration::getConfigurationTargets();
        ASSERT_EQ(targets.size(), 2);
        EXPECT_EQ(targets[0]->stringValue("TargetUuid"), good1.value("TargetUuid").toString());
        EXPECT_EQ(targets[1]->stringValue("TargetUuid"), good2.value("TargetUuid").toString());
        // The number in the message is the position in the stored list, counted from 0, not the
        // position among the returned records.
        EXPECT_TRUE(log.contains("Configuration: stored target record 1 is QString, not a dictionary; skipped"));
        EXPECT_TRUE(log.contains("Configuration: stored target record 2 is QVariantList, not a dictionary; skipped"));
        EXPECT_EQ(settingsOnDisk().value("ConfigurationTargets").toList(), mixed);
    }

    // Only a real migration rewrites such a list, and it says what it drops.
    writeSettingsFile({{"ConfigurationTargets", QVariantList{without(good1, {"TargetEnabled"}), qint64(5)}}});
    // The missing TargetEnabled makes the read rewrite the list, and the number 5 at position 1
    // cannot be carried over. The message names it "1 (qlonglong)", its position and Qt's type
    // name for qint64.
    LogCapture log;
    EXPECT_EQ(Configuration::getConfigurationTargets().size(), 1);
    EXPECT_TRUE(log.contains("Configuration: the migrated target list no longer holds the unreadable stored record(s) "
                             "1 (qlonglong)"))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(settingsOnDisk().value("ConfigurationTargets").toList().size(), 1);
}

TEST_F(TargetRecords, SecretFieldsLiveInTheKeychainAndNeverInTheSettingsFile)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    // A tag that is unique to this run makes the secrets unmistakable, so a search hit on disk can
    // only come from what this test stored.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString community = "community-" + tag, auth = "auth-pass-phrase-" + tag, priv = "priv-pass-phrase-" + tag;
    ConfigurationTargetRef v3 = Configuration::newConfigurationTargetWithDefaults("snmp");
    v3->setValue("SnmpCommunity", community);
    v3->setValue("SnmpV3AuthKey", auth);
    v3->setValue("SnmpV3PrivKey", priv);
    ConfigurationTargetRef upnp = Configuration::newConfigurationTargetWithDefaults("upnp");
    // A new record of any type starts with a community of "public". Taking it out here lets the
    // later read show that a record without a community does not gain one.
    upnp->remove("SnmpCommunity");
    const QString uuid = v3->stringValue("TargetUuid");

    // Writing splits each record: the secret fields go to the keychain and the rest to the
    // settings file, while the record in memory must stay complete.
    Configuration::writeConfigurationTargetsToSharedUserDefaults({v3, upnp});
    EXPECT_EQ(v3->stringValue("SnmpCommunity"), community) << "the record in memory keeps its secrets";
    for (const QVariant &stored : settingsOnDisk().value("ConfigurationTargets").toList())
        for (const char *key : {"SnmpCommunity", "SnmpV3AuthKey", "SnmpV3PrivKey"})
            EXPECT_FALSE(stored.toMap().contains(key)) << key;
    for (const QString &secret : {community, auth, priv})
        expectNowhereOnDisk(secret);
    // The keychain account is the record's uuid, a dot and the field name. Changing this scheme
    // would cut stored records off from their secrets.
    EXPECT_EQ(Keychain::instance().readSecret(uuid + ".SnmpCommunity"), community);
    EXPECT_EQ(Keychain::instance().readSecret(uuid + ".SnmpV3AuthKey"), auth);
    EXPECT_EQ(Keychain::instance().readSecret(uuid + ".SnmpV3PrivKey"), priv);

    // Restarts the store, so the secrets that are read next have to be joined from the keychain to
    // the records in the file.
    Configuration::resetForTesting();
    ConfigurationTargetList read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->stringValue("SnmpCommunity"), community);
    EXPECT_EQ(read[0]->stringValue("SnmpV3AuthKey"), auth);
    EXPECT_EQ(read[0]->stringValue("SnmpV3PrivKey"), priv);
    EXPECT_FALSE(read[1]->contains("SnmpCommunity"));

    // A secret field taken out of a record deletes its item; a changed one replaces it.
    read[0]->remove("SnmpV3PrivKey");
    read[0]->setValue("SnmpV3AuthKey", auth + "-new");
    // Uses the general set() instead of the dedicated list writer, since both ways of storing the
    // list must strip the secrets and update the keychain.
    Configuration::set(Keys::ConfigurationTargets, QVariantList{read[0]->toMap(), read[1]->toMap()});
    for (const QVariant &stored : settingsOnDisk().value("ConfigurationTargets").toList())
        EXPECT_FALSE(stored.toMap().contains("SnmpV3AuthKey")) << "set() of the list strips secrets too";
    QString error;
    // An empty result together with an empty error means that the item does not exist. A failed
    // keychain request would leave an error text, so both have to be checked to prove the
    // deletion.
    EXPECT_FALSE(Keychain::instance().readSecret(uuid + ".SnmpV3PrivKey", &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    Configuration::resetForTesting();
    read = Configuration::getConfigurationTargets();
    EXPECT_EQ(read[0]->stringValue("SnmpV3AuthKey"), auth + "-new");
    EXPECT_FALSE(read[0]->contains("SnmpV3PrivKey"));
    expectNowhereOnDisk(auth + "-new");
}

TEST_F(TargetRecords, OldClearSecretsMoveToTheKeychainOnce)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Starts from a complete record, so the two clear secrets are the only reason for the read to
    // rewrite the list.
    const QVariantMap old = with(completeStoredRecord(), {{"SnmpCommunity", "old-community-" + tag},
                                                          {"SnmpV3AuthKey", "old-auth-" + tag}});
    const QString uuid = old.value("TargetUuid").toString();
    // The version is stored beforehand so that the test can tell if moving the secrets changes it.
    writeSettingsFile({{"ConfigurationTargets", QVariantList{old}}, {"ConfigurationVersion", "4.0.0"}});

    // Deferred migration is not switched on in this test, so the keychain and the file are
    // expected to be up to date as soon as this call returns.
    ConfigurationTargetList read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]->stringValue("SnmpCommunity"), "old-community-" + tag);
    EXPECT_EQ(read[0]->stringValue("SnmpV3AuthKey"), "old-auth-" + tag);
    const QVariantMap disk = settingsOnDisk();
    const QVariantMap stored = disk.value("ConfigurationTargets").toList().value(0).toMap();
    EXPECT_EQ(stored, without(old, {"SnmpCommunity", "SnmpV3AuthKey"})) << "written back without the secrets";
    EXPECT_EQ(disk.value("ConfigurationVersion"), QVariant("4.0.0")) << "moving secrets sets no version";
    EXPECT_EQ(Keychain::instance().readSecret(uuid + ".SnmpCommunity"), "old-community-" + tag);
    expectNowhereOnDisk("old-community-" + tag);
    expectNowhereOnDisk("old-auth-" + tag);

    // The file no longer holds the secrets, so after this restart they can only come from the
    // keychain.
    Configuration::resetForTesting();
    read = Configuration::getConfigurationTargets();
    EXPECT_EQ(read[0]->stringValue("SnmpCommunity"), "old-community-" + tag);
    EXPECT_EQ(read[0]->stringValue("SnmpV3AuthKey"), "old-auth-" + tag);
}

// Many targets of an older version with their secrets in the clear: reading
// them writes nothing to the keychain (the run uses the values in memory), a
// list write meanwhile keeps the queued secrets where they are, and the
// background move then takes every one out of the file, never overwriting a
// secret changed meanwhile.
TEST_F(TargetRecords, ManyClearSecretsMoveInTheBackgroundAndLeaveNothingInTheFile)
{
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service on the session bus (run the tests through run-isolated.sh)";
    // Each record has three secret fields, which gives 300 queued secrets, and 299 after one of
    // them is changed below.
    constexpr int Count = 100;
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantList oldRecords;
    QStringList secrets;
    for (int i = 0; i < Count; ++i) {
        const QVariantMap secretFields{{"SnmpCommunity", QStringLiteral("community-%1-%2").arg(i).arg(tag)},
                                       {"SnmpV3AuthKey", QStringLiteral("auth-%1-%2").arg(i).arg(tag)},
                                       {"SnmpV3PrivKey", QStringLiteral("priv-%1-%2").arg(i).arg(tag)}};
        for (const QVariant &v : secretFields)
            secrets << v.toString();
        // Each completeStoredRecord() call makes a new uuid, so the 300 keychain accounts do not
        // collide.
        oldRecords << with(completeStoredRecord(), secretFields);
    }
    writeSettingsFile({{"ConfigurationTargets", oldRecords}, {"ConfigurationVersion", "4.0.0"}});

    // Must come before the read. Otherwise reading would move the secrets at once, as in
    // OldClearSecretsMoveToTheKeychainOnce, and nothing would be left in the queue.
    SecretStore::setDeferredMigration(true);
    ConfigurationTargetList read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), Count);
    EXPECT_EQ(read[7]->stringValue("SnmpV3AuthKey"), QStringLiteral("auth-7-%1").arg(tag)) << "in memory at once";
    EXPECT_EQ(SecretStore::pendingMigrationCount(), 3 * Count) << "nothing was written to the keychain yet";
    QString error;
    EXPECT_FALSE(Keychain::instance().readSecret(read[7]->stringValue("TargetUuid") + ".SnmpV3AuthKey", &error));

    // A list write before the move: queued secrets stay in the file, a changed one is written now.
    const QString changedUuid = read[3]->stringValue("TargetUuid");
    // The changed value has to replace the queued one. If the old secret stayed in the queue, the
    // background move could later write it over the new one.
    read[3]->setValue("SnmpV3AuthKey", "changed-" + tag);
    Configuration::writeConfigurationTargetsToSharedUserDefaults(read);
    EXPECT_EQ(SecretStore::pendingMigrationCount(), 3 * Count - 1);
    EXPECT_EQ(Keychain::instance().readSecret(changedUuid + ".SnmpV3AuthKey"), "changed-" + tag);
    expectNowhereOnDisk("changed-" + tag);

    // Stays empty until the callback has run, which keeps a move that has not ended apart from one
    // that ended with no accounts.
    std::optional<QHash<QString, QString>> moved;
    SecretStore::migratePending([&](const QHash<QString, QString> &accounts) { moved = accounts; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return moved.has_value(); }, 180000)) << "the background move ended";
    // Expects 3 * 100 - 1 = 299 accounts. The changed key of record 3 left the queue at the list
    // write and must not be reported as moved.
    EXPECT_EQ(moved->size(), 3 * Count - 1);
    EXPECT_FALSE(moved->contains(changedUuid + ".SnmpV3AuthKey"));
    // Removing the moved secrets from the settings file is a separate step, driven by the accounts
    // that the move reported, and its result is the number removed. Only after it may the test
    // look for leftovers in the file.
    EXPECT_EQ(Configuration::dropMovedClearSecrets(*moved), 3 * Count - 1);
    EXPECT_EQ(SecretStore::pendingMigrationCount(), 0);
    // Goes through all 300 original values, including the one that was replaced before the move,
    // since that old clear text has to be gone as well.
    for (const QString &secret : secrets)
        expectNowhereOnDisk(secret);
    EXPECT_EQ(Keychain::instance().readSecret(changedUuid + ".SnmpV3AuthKey"), "changed-" + tag)
        << "the move did not overwrite the newer secret";

    Configuration::resetForTesting();
    read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), Count);
    EXPECT_EQ(read[7]->stringValue("SnmpV3PrivKey"), QStringLiteral("priv-7-%1").arg(tag));
    EXPECT_EQ(read[3]->stringValue("SnmpV3AuthKey"), "changed-" + tag);
}

// Runs with a session bus that does not exist: every keychain request fails.
TEST(DISABLED_TargetRecordsWithoutKeychainChild, SecretsStayOutOfTheFileAndOldOnesStayUntilMoved)
{
    // This is a plain TEST without the fixture's SetUp(), so it resets the store itself.
    // GoogleTest passes over names starting with DISABLED_ in a normal run;
    // WithAFailingKeychainNoSecretReachesTheFile starts it in a process of its own.
    Configuration::resetForTesting();
    const QString settings = UserDefaults::standard().filePath();
    // The parent test passes the tag through the environment, so the secrets used here are unique
    // to the run.
    const QString tag = qEnvironmentVariable("CORVANE_TEST_TAG");
    const QString oldCommunity = "old-community-" + tag;
    const QString oldPassword = "old-password-" + tag;
    const QVariantMap old = with(completeStoredRecord(), {{"SnmpCommunity", oldCommunity}});
    // The second record lacks TargetEnabled on purpose. It forces the list to be rewritten while
    // the keychain is out of reach, which is the moment when the first record's old clear
    // community could get lost.
    ASSERT_TRUE(PropertyList::writeFileAtomically(
        settings, QVariantMap{{"ConfigurationTargets", QVariantList{old, without(completeStoredRecord(), {"TargetEnabled"})}},
                              {"RemoteAuthenticationPassword", oldPassword}}));
    Configuration::resetForTesting();
    LogCapture log;

    // Old clear values are answered and stay in the file until the keychain takes them.
    EXPECT_EQ(Configuration::getString(Keys::RemoteAuthenticationPassword), oldPassword);
    ConfigurationTargetList read = Configuration::getConfigurationTargets(); // also migrates the second record
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->stringValue("SnmpCommunity"), oldCommunity);
    QVariantMap disk = PropertyList::readFile(settings).toMap();
    EXPECT_EQ(disk.value("RemoteAuthenticationPassword").toString(), oldPassword);
    EXPECT_EQ(disk.value("ConfigurationTargets").toList().value(0).toMap().value("SnmpCommunity").toString(),
              oldCommunity);
    // Proves that the list really was rewritten, so the community found just above survived a
    // write and not merely a read.
    EXPECT_EQ(disk.value("ConfigurationTargets").toList().value(1).toMap().value("TargetEnabled"), QVariant(true));

    // New secrets never reach the file; this run answers them from memory.
    const QString newCommunity = "new-community-" + tag;
    const QString newPassword = "new-password-" + tag;
    read[1]->setValue("SnmpCommunity", newCommunity);
    // One record gets its first stored community and the other has an old clear one replaced. Both
    // must stay out of the file, although the keychain cannot take them.
    read[0]->setValue("SnmpCommunity", oldCommunity + "-changed");
    Configuration::writeConfigurationTargetsToSharedUserDefaults(read);
    Configuration::set(Keys::RemoteAuthenticationPassword, newPassword);
    disk = PropertyList::readFile(settings).toMap();
    // Setting a new password also removes the old clear one, even though storing the new one in
    // the keychain fails.
    EXPECT_FALSE(disk.contains("RemoteAuthenticationPassword"));
    for (const QVariant &stored : disk.value("ConfigurationTargets").toList())
        EXPECT_FALSE(stored.toMap().contains("SnmpCommunity")) << "a changed secret drops the old clear one";
    EXPECT_EQ(Configuration::getString(Keys::RemoteAuthenticationPassword), newPassword);
    // There is no restart before this read: the new communities are neither in the file nor in the
    // keychain, so a reset store would have no source for them.
    read = Configuration::getConfigurationTargets();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0]->stringValue("SnmpCommunity"), oldCommunity + "-changed");
    EXPECT_EQ(read[1]->stringValue("SnmpCommunity"), newCommunity);

    // The capture has been running since before the first read, so these lines cover the reads and
    // also the failed attempts to store secrets.
    const QStringList lines = log.lines();
    for (const QString &secret : {oldCommunity, oldPassword, newCommunity, newPassword})
        EXPECT_FALSE(lines.join('\n').contains(secret)) << "never logged: " << secret.toStdString();
    // Searches the raw bytes and not the parsed map, so a secret would be found under whatever key
    // or nesting it was written.
    const QByteArray file = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(file.contains(newCommunity.toUtf8()));
    EXPECT_FALSE(file.contains(newPassword.toUtf8()));
}

TEST_F(TargetRecords, WithAFailingKeychainNoSecretReachesTheFile)
{
    // The child needs an environment of its own because the missing session bus must not affect
    // the other tests of this process.
    QProcessEnvironment extra = ChildTest::withoutSecretService();
    extra.insert("CORVANE_TEST_TAG", QUuid::createUuid().toString(QUuid::WithoutBraces));
    runChild("DISABLED_TargetRecordsWithoutKeychainChild.*", extra);
}

TEST_F(TargetRecords, RecordsFromDeviceOffersAndFromTheSharedCommunity)
{
    const QString thisMachine = QSysInfo::machineHostName();
    ConfigurationTargetRef self = Configuration::newConfigurationTargetFromICloud(
        {{"deviceName", thisMachine}, {"ipAddress", "127.0.0.1"}, {"snmpCommunity", "c-self"}});
    EXPECT_EQ(self->stringValue("TargetType"), "snmp");
    // An offer carrying this machine's own name gets the suffix in its description and "localhost"
    // as its host, in place of the offered address.
    EXPECT_EQ(self->stringValue("TargetDescription"), thisMachine + " (this Mac)");
    EXPECT_EQ(self->stringValue("SnmpHostname"), "localhost");
    EXPECT_EQ(self->stringValue("SnmpCommunity"), "c-self");
    EXPECT_EQ(self->value("SnmpVersion"), QVariant(qint64(1)));

    // The prefix guarantees a device name that differs from this machine's, whatever the host is
    // called, so name and address are taken over unchanged.
    ConfigurationTargetRef other = Configuration::newConfigurationTargetFromICloud(
        {{"deviceName", "studio-" + thisMachine}, {"ipAddress", "192.0.2.7"}, {"snmpCommunity", "c-other"}});
    EXPECT_EQ(other->stringValue("TargetDescription"), "studio-" + thisMachine);
    EXPECT_EQ(other->stringValue("SnmpHostname"), "192.0.2.7");
    EXPECT_EQ(other->stringValue("SnmpCommunity"), "c-other");
    EXPECT_EQ(other->value("InterfaceIndex"), QVariant(qint64(-1))) << "built on the new-record defaults";

    ConfigurationTargetRef shared = Configuration::newConfigurationTargetFromSharedSnmpCommunity("c-shared");
    EXPECT_EQ(shared->stringValue("TargetType"), "snmp");
    // Also points at this machine, but the description is the bare host name without the suffix
    // that a matching offer gets.
    EXPECT_EQ(shared->stringValue("TargetDescription"), thisMachine);
    EXPECT_EQ(shared->stringValue("SnmpHostname"), "localhost");
    EXPECT_EQ(shared->stringValue("SnmpCommunity"), "c-shared");
    EXPECT_EQ(shared->value("SnmpVersion"), QVariant(qint64(1)));
}

TEST_F(TargetRecords, AnOfferMatchesARecordByHostAndCommunity)
{
    const QVariantMap offer{{"deviceName", "studio"}, {"ipAddress", "192.0.2.7"}, {"snmpCommunity", "c1"}};
    // An offer with the loopback address, used for the record whose description carries the "
    // (this Mac)" suffix.
    const QVariantMap local{{"deviceName", "studio"}, {"ipAddress", "127.0.0.1"}, {"snmpCommunity", "c1"}};
    struct Case {
        const char *what;
        QVariantMap offer;
        QVariantMap record;
        bool expected;
    };
    // A match needs an SNMP record, the same community on both sides, and a host that agrees by
    // address, by description, or as localhost for 127.0.0.1. A value missing on both sides does
    // not count as equal: two absent communities or two absent hosts give no match.
    const std::vector<Case> cases{
        {"same address and community", offer, {{"TargetType", "snmp"}, {"SnmpHostname", "192.0.2.7"}, {"SnmpCommunity", "c1"}}, true},
        {"same description", offer, {{"TargetType", "snmp"}, {"TargetDescription", "studio"}, {"SnmpCommunity", "c1"}}, true},
        {"localhost for 127.0.0.1", {{"deviceName", "x"}, {"ipAddress", "127.0.0.1"}, {"snmpCommunity", "c1"}},
         {{"TargetType", "snmp"}, {"SnmpHostname", "localhost"}, {"SnmpCommunity", "c1"}}, true},
        {"localhost for another address", offer,
         {{"TargetType", "snmp"}, {"SnmpHostname", "localhost"}, {"SnmpCommunity", "c1"}}, false},
        {"another community", offer, {{"TargetType", "snmp"}, {"SnmpHostname", "192.0.2.7"}, {"SnmpCommunity", "c2"}}, false},
        {"no community in the record", offer, {{"TargetType", "snmp"}, {"SnmpHostname", "192.0.2.7"}}, false},
        {"no community in the offer", {{"deviceName", "studio"}, {"ipAddress", "192.0.2.7"}},
         {{"TargetType", "snmp"}, {"SnmpHostname", "192.0.2.7"}}, false},
        {"not an SNMP record", offer, {{"TargetType", "upnp"}, {"SnmpHostname", "192.0.2.7"}, {"SnmpCommunity", "c1"}}, false},
        {"another host", offer, {{"TargetType", "snmp"}, {"SnmpHostname", "192.0.2.8"}, {"SnmpCommunity", "c1"}}, false},
        {"no host on either side", {{"deviceName", "a"}, {"snmpCommunity", "c1"}}, {{"TargetType", "snmp"}, {"SnmpCommunity", "c1"}}, false},
        {"this machine's own record", local,
         {{"TargetType", "snmp"}, {"SnmpHostname", "localhost"}, {"TargetDescription", "studio (this Mac)"}, {"SnmpCommunity", "c1"}}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Configuration::isICloudEqualToConfigurationTarget(c.offer, ConfigurationTarget::create(c.record)),
                  c.expected)
            << c.what;
    // A null record is a valid argument and matches nothing.
    EXPECT_FALSE(Configuration::isICloudEqualToConfigurationTarget(offer, nullptr));
}

TEST_F(TargetRecords, DisplayTextOfARecord)
{
    struct Case {
        const char *what;
        QVariantMap record;
        QString expected;
    };
    // A description wins as soon as the key is present, so an empty one gives an empty text, while
    // an empty host falls back to "unknown". The community must never appear in the text, even
    // when it is the only other field of the record.
    const std::vector<Case> cases{
        {"a description", {{"TargetType", "snmp"}, {"TargetDescription", "Router"}, {"SnmpHostname", "h"}}, "Router"},
        {"an empty description", {{"TargetType", "snmp"}, {"TargetDescription", ""}, {"SnmpHostname", "h"}}, ""},
        {"an SNMP host without its community", {{"TargetType", "snmp"}, {"SnmpHostname", "10.1.1.1"}, {"SnmpCommunity", "s3cret"}}, "10.1.1.1"},
        {"an SNMP record without host", {{"TargetType", "snmp"}, {"SnmpCommunity", "public"}}, "unknown"},
        {"an SNMP record with an empty host", {{"TargetType", "snmp"}, {"SnmpHostname", ""}}, "unknown"},
        {"a gateway", {{"TargetType", "upnp"}, {"UpnpDeviceFriendlyName", "Gateway"}}, "Gateway"},
        {"a gateway without name", {{"TargetType", "upnp"}}, "unknown"},
        {"a local interface", {{"TargetType", "local"}, {"SnmpHostname", "h"}}, "unknown"},
        {"no type", {}, "unknown"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Configuration::configurationTargetAsString(ConfigurationTarget::create(c.record)), c.expected) << c.what;
    EXPECT_EQ(Configuration::configurationTargetAsString(nullptr), "unknown");
}

TEST_F(TargetRecords, NewUsageTriggerAndAlertRecords)
{
    const QVariantMap trigger = Configuration::newUsageMonitorTrigger();
    EXPECT_EQ(trigger.keys(), QStringList{"UsageTriggerUuid"});
    // QUuid::fromString() gives a null uuid for text it cannot parse, so this checks the format as
    // well as the presence.
    EXPECT_FALSE(QUuid::fromString(trigger.value("UsageTriggerUuid").toString()).isNull());
    EXPECT_NE(Configuration::newUsageMonitorTrigger().value("UsageTriggerUuid"), trigger.value("UsageTriggerUuid"));

    QVariantMap alert = Configuration::newCQAlert();
    // Removes the random uuid from the map, so the remaining keys can be compared as a whole
    // below.
    EXPECT_FALSE(QUuid::fromString(alert.take("ConnectionQualityAlertUuid").toString()).isNull());
    const QVariantMap expected{{"ConnectionQualityAlertCondition", qint64(1)},
                               {"ConnectionQualityAlertActionDisplayNotification", true},
                               {"ConnectionQualityAlertConditionUnreachableTime", qint64(1)},
                               {"ConnectionQualityAlertConditionSlightCongestTime", qint64(1)},
                               {"ConnectionQualityAlertConditionHeavyCongestTime", qint64(1)},
                               {"ConnectionQualityAlertConditionNormalCongestTime", qint64(1)},
                               {"ConnectionQualityAlertConditionExceedLatency", qint64(100)},
                               {"ConnectionQualityAlertConditionExceedLatencyTime", qint64(1)}};
    // Comparing whole maps catches missing and extra keys in one step, but unlike the check of a
    // new target record it does not tell qint64(1) from 1.0.
    EXPECT_EQ(alert, expected);
}
