/*
 * Drives a real preferences window over a stub host and checks, after each user action, what the
 * window shows, what Configuration stores and which reloads were posted. The fixture starts a test
 * with four stored targets, A to D, and a running target for each. The reload recorder keeps one
 * flag per reload, true for a soft one and false for a hard one, so an empty list means that the
 * action posted nothing. Some effects are delayed or queued, so tests run the event loop between
 * the action and the check. Settings and replaceable services outlive a single window, which is
 * why they are reset around the tests.
 */
#include "CQAlertWindowController.h"
#include "ConfigurationKeys.h"
#include "Keychain.h"
#include "MonitoredTarget.h"
#include "NotificationCenter.h"
#include "PreferenceController.h"
#include "PreferencesFixture.h"
#include "PreferencesServices.h"
#include "RecordTableModel.h"
#include "ReorderDrag.h"
#include "TargetListModel.h"
#include "UsageTriggerWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include "VQLabelTextField.h"
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QEventLoop>
#include <QGroupBox>
#include <QTimer>
#include <QTextBrowser>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {
// Creates the directory along with its missing parents and succeeds if it already exists. A
// directory that cannot be made shows up later, as a failed save of the picture written there.
QString artefactDir()
{
    // The compiled-in default applies only when the variable is unset; a variable that is set but
    // empty is taken as it is.
    const QString dir = qEnvironmentVariable("CORVANE_ARTEFACT_DIR", QStringLiteral(CORVANE_ARTEFACT_DEFAULT));
    QDir().mkpath(dir);
    return dir;
}

class PreferenceControllerTest : public PreferencesFixture
{
protected:
    // The order matters: the window shows the first stored target as soon as it is built, so the
    // records must be stored, and their running targets started, before it is created.
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        PreferencesServices::resetToDefaults();
        // Tests address these records by row. Rows 0 to 2 are the bandwidth kinds and row 3 is the
        // one connection-quality target, so changing the order or the types breaks the expected
        // indexes and pop-up contents.
        refs = storeTargets({record("A", "snmp", "Router"), record("B", "upnp", "Gateway"),
                             record("C", "local", "Mac"), record("D", "connectionquality", "Mac to Router")});
        host = std::make_shared<StubHost>();
        // Running targets are started in row order, so host->targets.at(1) is the running
        // counterpart of record B.
        for (const ConfigurationTargetRef &r : refs)
            host->run(r);
        window = std::make_unique<PreferenceController>(host);
    }
    // Undoes SetUp in reverse. The window goes while the fixture still holds the host it was
    // given. Tests leave their assistant runner and dashboard makers installed, and those lambdas
    // hold references to the test's own locals, so the services are reset here before another test
    // can run.
    void TearDown() override
    {
        window.reset();
        host.reset();
        PreferencesServices::resetToDefaults();
        PreferencesFixture::TearDown();
    }
    // Answers the confirmation on screen with the button of that text.
    void answer(const QString &button)
    {
        // A failed assertion in a helper returns from the helper only. The calling test goes on,
        // and its later checks fail as well.
        ASSERT_TRUE(window->lastAlert());
        for (QAbstractButton *b : window->lastAlert()->buttons())
            if (b->text() == button) {
                // The events are processed before returning, so that anything the click has queued
                // is done when the caller checks the store.
                b->click();
                QApplication::processEvents();
                return;
            }
        // Reached only when no button has exactly this text, since a match returns above.
        FAIL() << "no button " << button.toStdString();
    }
    // Searches the whole widget tree by object name and gives null when the name or the type does
    // not match. A pointer obtained here dies with its window, so tests that replace the window
    // must look the control up again.
    template <typename T>
    T *child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    // Runs a nested event loop for about ms milliseconds, then handles what the last timers have
    // posted. With 0 it still goes through the loop, which is enough for queued calls and window
    // events but not for delayed reloads.
    static void settle(int ms = 0)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        QApplication::processEvents();
    }

    // The records in row order, as storeTargets returned them; SetUp starts the running targets
    // from them.
    ConfigurationTargetList refs;
    // Shared with each window a test creates, so the counters and call lists of the stub carry on
    // when a test replaces the window.
    std::shared_ptr<StubHost> host;
    std::unique_ptr<PreferenceController> window;
    // Collects from the start of the test. A test that wants to count from a later point clears
    // the soft list first; despite its name, that list holds the hard reloads too, as false.
    ReloadRecorder reloads;
};

TEST_F(PreferenceControllerTest, OpensOnTheTargetsTabWithTheFirstRow)
{
    EXPECT_EQ(window->currentTabIdentifier(), QStringLiteral("PreferencesToolbarTargetsView"));
    EXPECT_EQ(window->currentTab(), window->tabContentTargetsView);
    EXPECT_EQ(window->selectedIndex(), 0);
    EXPECT_EQ(window->textTargetDescription->text(), QStringLiteral("Router"));
    // Other tests pick tabs by their position in this list, such as at(4) for remote access, so a
    // new or moved item affects them too.
    EXPECT_EQ(window->toolbar->actions().size(), 6);
    window->setSelectedConfigurationTargetIndex(2);
    EXPECT_EQ(window->textTargetDescription->text(), QStringLiteral("Mac"));
    // Selecting a row only fills the controls. If filling them counted as an edit, a reload would
    // be recorded here.
    EXPECT_TRUE(reloads.soft.isEmpty());
}

// Every text of every tab, shown or not yet: this desktop's words, never
// another platform's (the settings keys keep their names).
TEST_F(PreferenceControllerTest, NoTextNamesAnotherPlatform)
{
    // Matched as substrings in any case. A bare "mac" cannot be listed, because the fixture's own
    // targets are named "Mac" and "Mac to Router" and appear in the usage pop-up.
    const QStringList foreign{QStringLiteral("menu bar"), QStringLiteral("menubar"), QStringLiteral("app store"),
                              QStringLiteral("appstore"), QStringLiteral("icloud"), QStringLiteral("finder"),
                              QStringLiteral("this mac"), QStringLiteral("macos")};
    QStringList texts;
    // The search is recursive and includes the pages of tabs that are not shown, so no tab has to
    // be opened first.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        texts << w->toolTip() << w->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        if (auto *box = qobject_cast<QGroupBox *>(w))
            texts << box->title();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        if (auto *tabs = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
    }
    // Toolbar actions are not widgets, so the search above does not return them and their texts
    // are gathered separately.
    for (QAction *item : window->toolbar->actions())
        texts << item->text() << item->toolTip();
    // Without this, an empty or nearly empty list would let the loop below pass without having
    // checked anything.
    ASSERT_GT(texts.size(), 100) << "the tabs' controls were found";
    for (const QString &text : texts)
        for (const QString &word : foreign)
            EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive)) << text.toStdString();
}

TEST_F(PreferenceControllerTest, TabsResizeTheWindowKeepingItsTopLeft)
{
    // The window has to be shown and its events handled first; only then does its position hold
    // still enough to compare.
    window->show();
    settle();
    const QPoint topLeft = window->geometry().topLeft();
    QAction *usage = window->toolbarItemUsage;
    window->toolbarItemPressed(usage);
    EXPECT_EQ(window->currentTab(), window->tabContentUsageView);
    EXPECT_EQ(window->geometry().topLeft(), topLeft);
    const QSize usageSize = window->size();
    // The tab is chosen by the action's object name. This name belongs to no tab, so pressing the
    // action must leave both the size and the current tab as they were.
    QAction stray(QStringLiteral("Elsewhere"));
    stray.setObjectName(QStringLiteral("PreferencesToolbarNoSuchView"));
    window->toolbarItemPressed(&stray);
    EXPECT_EQ(window->size(), usageSize);
    EXPECT_EQ(window->currentTab(), window->tabContentUsageView);

    // One picture of every tab.
    for (QAction *item : window->toolbar->actions()) {
        window->toolbarItemPressed(item);
        settle();
        EXPECT_EQ(window->geometry().topLeft(), topLeft) << item->objectName().toStdString();
        // The window is painted into an image without reading the screen, so this also works where
        // there is no display. The file suffix selects the PNG format.
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(artefactDir() + QStringLiteral("/preferences-offscreen-") + item->text() + ".png"));
    }
}

TEST_F(PreferenceControllerTest, RefreshIntervalIsOneHardReload)
{
    QComboBox *popup = window->refreshInterval;
    // findText gives -1 for a missing entry, which the assertion below turns into a clear failure
    // instead of an emptied pop-up.
    const int index = popup->findText(QStringLiteral("2 seconds"));
    ASSERT_GE(index, 0);
    popup->setCurrentIndex(index);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it itself. The single entry expected below shows that the change of index and the
    // signal together still cause one reload.
    Q_EMIT popup->activated(index);
    EXPECT_EQ(reloads.soft, QList<bool>{false});
    // The interval is stored in milliseconds: "2 seconds" becomes 2000.
    EXPECT_EQ(Configuration::getInteger("RefreshInterval"), 2000);
}

TEST_F(PreferenceControllerTest, DeleteAsksThenRemovesTheStoredRecordAndTheGatewayMark)
{
    // B is made the gateway and given a metadata entry, so that deleting it has two more traces to
    // remove besides the stored record.
    Configuration::set("InternetGatewayTargetUuid", "B");
    host->metadata.entries["B"].insert("MD_TotalInBytes", 9);
    window->setSelectedConfigurationTargetIndex(1);
    window->deleteSelectedTarget();
    ASSERT_TRUE(window->lastAlert());
    EXPECT_EQ(window->lastAlert()->text(), QStringLiteral("Are you sure you want to delete 'Gateway'?"));
    // Refusing must leave everything alone: the four records, the history window and the reload
    // list are checked before the question is asked a second time.
    answer(QStringLiteral("No - don't delete this target"));
    EXPECT_EQ(storedUuids(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_TRUE(reloads.soft.isEmpty());

    EXPECT_TRUE(host->closedHistory.isEmpty());

    window->deleteSelectedTarget();
    answer(QStringLiteral("Yes"));
    EXPECT_EQ(storedUuids(), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(reloads.soft, QList<bool>{false});
    EXPECT_TRUE(Configuration::getString("InternetGatewayTargetUuid").isEmpty());
    EXPECT_FALSE(host->metadata.entries.contains("B"));
    // The history window of the running target B, and of no other, is closed.
    EXPECT_EQ(host->closedHistory, QList<const MonitoredTarget *>{host->targets.at(1).get()});
}

TEST_F(PreferenceControllerTest, DeleteConfirmationWithoutAName)
{
    // A missing name and an empty name are different cases. With the key removed the question says
    // "this target"; with the key present but empty, as set below, it quotes the empty name.
    window->targetList()->recordAt(0)->remove("TargetDescription");
    window->deleteSelectedTarget();
    EXPECT_EQ(window->lastAlert()->text(), QStringLiteral("Are you sure you want to delete this target?"));
    window->targetList()->recordAt(0)->setValue("TargetDescription", QString());
    // The first question is left unanswered; lastAlert must then give the newer one.
    window->deleteSelectedTarget();
    EXPECT_EQ(window->lastAlert()->text(), QStringLiteral("Are you sure you want to delete ''?"));
}

TEST_F(PreferenceControllerTest, DuplicateWithoutAssistantAppendsTheCopy)
{
    window->setSelectedConfigurationTargetIndex(0);
    // SetUp left the services at their defaults and this test installs no assistant runner, so the
    // copy is stored at once instead of being offered for editing.
    window->duplicateSelectedTarget();
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.last()->stringValue("TargetDescription"), QStringLiteral("Copy of Router"));
    // The original must keep its name: the copy is a record of its own, and renaming it must not
    // reach back into row 0.
    EXPECT_EQ(stored.at(0)->stringValue("TargetDescription"), QStringLiteral("Router"));
    // Four targets were in rows 0 to 3, so the copy lands in row 4, and the selection moves to it.
    EXPECT_EQ(window->selectedIndex(), 4);
    EXPECT_EQ(reloads.soft, QList<bool>{false});
}

TEST_F(PreferenceControllerTest, AssistantResultsReplaceByIdentity)
{
    // The runner does not answer at once. It keeps each request with its completion callback,
    // which lets the test change the selection first and finish the assistant later.
    std::vector<std::pair<PreferencesServices::AssistantRequest, PreferencesServices::AssistantDone>> runs;
    PreferencesServices::setAssistantRunner(
        [&](QWidget *, const PreferencesServices::AssistantRequest &request, PreferencesServices::AssistantDone done) {
            runs.emplace_back(request, done);
        });
    // Add: a new record of the asked type; cancel changes nothing.
    window->addTarget(QStringLiteral("connectionquality"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs.back().first.isNew);
    EXPECT_EQ(runs.back().first.configuration->stringValue("TargetType"), QStringLiteral("connectionquality"));
    runs.back().second(PreferenceController::ResponseCancelled);
    EXPECT_EQ(storedUuids().size(), 4);
    EXPECT_TRUE(reloads.soft.isEmpty());

    // Edit of row 2 finished while row 0 is selected: row 2 is replaced.
    window->setSelectedConfigurationTargetIndex(2);
    window->editSelectedTarget();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs.back().first.isNew);
    EXPECT_EQ(runs.back().first.protocol, 2);
    // The test plays the assistant by editing the record in the request. The store sees none of it
    // until the callback reports that it finished.
    runs.back().first.configuration->setValue("TargetDescription", "Edited Mac");
    // The selection is moved away on purpose: a result written to the currently selected row would
    // overwrite Router instead of Mac.
    window->setSelectedConfigurationTargetIndex(0);
    runs.back().second(PreferenceController::ResponseFinished);
    const ConfigurationTargetList stored = Configuration::getConfigurationTargets();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.at(0)->stringValue("TargetDescription"), QStringLiteral("Router"));
    EXPECT_EQ(stored.at(2)->stringValue("TargetDescription"), QStringLiteral("Edited Mac"));
    // The selection goes back to the record that was edited, not to the row that was selected when
    // the assistant finished.
    EXPECT_EQ(window->selectedIndex(), 2);
    EXPECT_EQ(reloads.soft, QList<bool>{false});
}

TEST_F(PreferenceControllerTest, EnableSwitchIsASoftReloadOfTheStoredFlag)
{
    window->setSelectedConfigurationTargetIndex(1);
    // The fixture's target starts enabled, so one click turns it off. The store and the switch are
    // both checked, since the switch could show a state that was never saved.
    window->switchTargetEnabled->click();
    EXPECT_EQ(reloads.soft, QList<bool>{true});
    EXPECT_FALSE(Configuration::getConfigurationTargets().at(1)->boolValue("TargetEnabled"));
    EXPECT_FALSE(window->switchTargetEnabled->isChecked());
}

TEST_F(PreferenceControllerTest, DraggingARowReordersTheStoreAndSelectsItsNewPlace)
{
    // encode hands over a new object; the drop only reads it, so the test owns it and frees it.
    std::unique_ptr<QMimeData> drag(ReorderDrag::encode(QList<int>{3}));
    // The drop row is the gap before that row, counted while the dragged row is still in the list.
    // Moving row 3 to gap 1 turns A B C D into A D B C, and D is then selected in row 1.
    window->targetList()->dropMimeData(drag.get(), Qt::MoveAction, 1, 0, QModelIndex());
    EXPECT_EQ(storedUuids(), (QStringList{"A", "D", "B", "C"}));
    EXPECT_EQ(window->selectedIndex(), 1);
    EXPECT_EQ(reloads.soft, QList<bool>{false});
    std::unique_ptr<QMimeData> down(ReorderDrag::encode(QList<int>{0}));
    // Moving down shifts the result by one. In A D B C, row 0 goes to gap 3, before C; once A is
    // taken out, the rest moves up, giving D B A C with A in row 2, not 3.
    window->targetList()->dropMimeData(down.get(), Qt::MoveAction, 3, 0, QModelIndex());
    EXPECT_EQ(storedUuids(), (QStringList{"D", "B", "A", "C"}));
    EXPECT_EQ(window->selectedIndex(), 2);
}

TEST_F(PreferenceControllerTest, InternetGatewayButtonMovesTheGlobe)
{
    window->setSelectedConfigurationTargetIndex(1);
    window->buttonIsInternetGateway();
    EXPECT_EQ(Configuration::getString("InternetGatewayTargetUuid"), QStringLiteral("B"));
    EXPECT_EQ(window->targetList()->rowContent(1).typeImage, QStringLiteral("globe"));
    // Exactly one row may show the globe, so a target that is not the gateway must have the
    // ordinary bandwidth symbol.
    EXPECT_EQ(window->targetList()->rowContent(0).typeImage, QStringLiteral("arrow.up.and.down.circle"));
    EXPECT_EQ(reloads.soft, QList<bool>{false});
}

TEST_F(PreferenceControllerTest, TheAddMenuCarriesMonitorThisMac)
{
    QAction *item = window->menuItemAddTargetMonitorThisMac;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Monitor this computer"));
    EXPECT_TRUE(window->menuAddTargetPopup->actions().contains(item));
    ASSERT_TRUE(item->menu());
    EXPECT_EQ(item->menu()->objectName(), QStringLiteral("monitorThisMacSubmenu"));
    QStringList names;
    // Each enabled entry is triggered. The state line is disabled and is skipped, which is why
    // three names lead to only two calls on the host.
    for (QAction *a : item->menu()->actions()) {
        names << a->objectName();
        if (a->isEnabled())
            a->trigger();
    }
    EXPECT_EQ(names, (QStringList{"localAgentState", "menuMonitorThisMac", "installCorvaneEnabler"}));
    EXPECT_EQ(host->calls, (QStringList{"monitorThisMac", "installCorvaneEnabler"}));
    EXPECT_TRUE(reloads.soft.isEmpty());

    // Opening the submenu tells the agent's state, with its bullet.
    QAction *state = item->menu()->actions().first();
    EXPECT_FALSE(state->isVisible()) << "nothing told yet";
    host->agentStateText = QStringLiteral("The SNMP agent is installed but not running.");
    host->agentStateImage = QStringLiteral("icon_red_bullet");
    // Emitting the signal runs the refresh that opening the submenu would run, without putting a
    // menu on the screen.
    emit item->menu()->aboutToShow();
    EXPECT_TRUE(state->isVisible());
    EXPECT_FALSE(state->isEnabled());
    EXPECT_EQ(state->text(), host->agentStateText);
    const QImage bullet = state->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(bullet.isNull());
    // The centre of the 16 by 16 icon lies inside the bullet, away from its edge. The limits below
    // are wide, so the exact shade of red may change but a green bullet fails.
    const QColor middle = bullet.pixelColor(8, 8);
    EXPECT_GT(middle.red(), 150) << "the red bullet";
    EXPECT_LT(middle.green(), 120);
}

TEST_F(PreferenceControllerTest, UsageMonitorTargetPopupChoosesTheGatewayAmongTheBandwidthTargets)
{
    QComboBox *popup = window->popupUsageMonitorConfigurationTarget;
    ASSERT_TRUE(popup);
    // Joins each entry's text and its stored identifier, as in "Router=A", so one comparison
    // covers the order, the names and the identifiers. It reads the pop-up afresh on each call.
    const auto choices = [popup] {
        QStringList out;
        for (int i = 0; i < popup->count(); ++i)
            out << popup->itemText(i) + QLatin1Char('=') + popup->itemData(i).toString();
        return out;
    };
    // No connection-quality target; no gateway yet, so nothing is chosen.
    EXPECT_EQ(choices(), (QStringList{"Router=A", "Gateway=B", "Mac=C"}));
    // An index of -1 means that nothing is selected. Preselecting the first entry would suggest
    // that Router is the gateway although none is stored.
    EXPECT_EQ(popup->currentIndex(), -1);
    EXPECT_EQ(window->textUsageMonitorTargetName->text(), QStringLiteral("<No Internet Gateway set>"));

    popup->setCurrentIndex(2);
    Q_EMIT popup->activated(2);
    EXPECT_EQ(Configuration::getString("InternetGatewayTargetUuid"), QStringLiteral("C"));
    EXPECT_EQ(reloads.soft, QList<bool>{false});
    EXPECT_EQ(window->textUsageMonitorTargetName->text(), QStringLiteral("Mac"));
    EXPECT_EQ(window->targetList()->rowContent(2).typeImage, QStringLiteral("globe"));
    // A target without an SNMP meter has no 64-bit counters.
    EXPECT_EQ(window->usageMonitorTargetSupportsHC(), 0);
    EXPECT_FALSE(window->textUsageMonitorTargetCounters->text().isEmpty());
    // The same choice again changes nothing.
    Q_EMIT popup->activated(2);
    EXPECT_EQ(reloads.soft, QList<bool>{false});

    // The button on the Targets tab moves the choice; the list's changes reach the pop-up.
    window->setSelectedConfigurationTargetIndex(0);
    window->buttonIsInternetGateway();
    EXPECT_EQ(popup->currentIndex(), 0);
    window->targetList()->recordAt(1)->setValue("TargetDescription", "Home Gateway");
    // Changing the record directly tells nobody, so the list is refreshed by hand; the pop-up must
    // then take over the new name.
    window->updateConfigurationTargetsTableView();
    window->duplicateSelectedTarget();
    // The copy gets an identifier of its own that cannot be known beforehand, so it is read back
    // from the store, where the copy is in row 4.
    EXPECT_EQ(choices(), (QStringList{"Router=A", "Home Gateway=B", "Mac=C", "Copy of Router=" + storedUuids().at(4)}));
    // Duplicating has selected the copy. Row 0 is selected again so that the deletion hits the
    // gateway.
    window->setSelectedConfigurationTargetIndex(0);
    window->deleteSelectedTarget();
    answer(QStringLiteral("Yes"));
    EXPECT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->currentIndex(), -1) << "the deleted gateway is no choice";
}

TEST_F(PreferenceControllerTest, LoggingControlsOfEachKindEditTheSelectedTarget)
{
    // Gives the group box of one kind, for example "BandwidthLoggingGroup", or null if the window
    // has none.
    const auto group = [this](const char *kind) {
        return child<QGroupBox>(QString::fromLatin1(kind) + QStringLiteral("LoggingGroup"));
    };
    ASSERT_TRUE(group("Bandwidth") && group("ConnectionQuality"));
    // One round of the loop: the row to select, the kind whose controls must appear for it and the
    // kind that must be hidden.
    struct Case {
        int row;
        const char *kind;
        const char *hidden;
    };
    for (const Case &c : {Case{0, "Bandwidth", "ConnectionQuality"}, Case{3, "ConnectionQuality", "Bandwidth"}}) {
        window->setSelectedConfigurationTargetIndex(c.row);
        const QString kind = QString::fromLatin1(c.kind);
        // isHidden tells whether the group itself was hidden. isVisible would be false for both
        // groups, because the window is not shown in this test.
        EXPECT_FALSE(group(c.kind)->isHidden()) << c.kind;
        EXPECT_TRUE(group(c.hidden)->isHidden()) << c.kind;
        for (const QString &name : {"button" + kind + "LoggingChooseDirectory", "button" + kind + "LoggingRevealInFinder"})
            EXPECT_TRUE(child<QPushButton>(name)) << name.toStdString();

        // Cleared in each round, so that the three reloads expected below belong to this kind
        // alone.
        reloads.soft.clear();
        child<QCheckBox>("check" + kind + "LoggingEnable")->click();
        QComboBox *write = child<QComboBox>("popup" + kind + "LoggingWriteFrequency");
        QComboBox *rotate = child<QComboBox>("popup" + kind + "LoggingRotateFrequency");
        ASSERT_TRUE(write && rotate);
        // Only the signal is sent and the pop-up's own index stays as it was, so the handler has
        // to use the index it is given: entry 4 is stored with its label "1 hour" and the number
        // 4.
        Q_EMIT write->activated(4);
        Q_EMIT rotate->activated(0);
        // Each change is one soft reload at once.
        EXPECT_EQ(reloads.soft, (QList<bool>{true, true, true})) << c.kind;
        const ConfigurationTargetRef stored = Configuration::getConfigurationTargets().at(c.row);
        EXPECT_TRUE(stored->boolValue("LoggingEnabled")) << c.kind;
        EXPECT_EQ(stored->value("LoggingWriteFrequency").toMap(),
                  (QVariantMap{{"label", "1 hour"}, {"value", 4}}));
        EXPECT_EQ(stored->value("LoggingRotateFrequency").toMap(), (QVariantMap{{"label", "Never"}, {"value", 0}}));
    }
    // The other kind's controls show the same record's values.
    window->setSelectedConfigurationTargetIndex(0);
    // The box was never clicked for this row. A record has one LoggingEnabled flag whatever its
    // kind, so the hidden controls show what the loop stored through the bandwidth ones.
    EXPECT_TRUE(child<QCheckBox>("checkConnectionQualityLoggingEnable")->isChecked());
}

TEST_F(PreferenceControllerTest, ColoursResetAndChangeAreSoftReloads)
{
    window->setSelectedConfigurationTargetIndex(3);
    // The reset writes every colour key of the record, the two bandwidth colours included,
    // although this is a connection-quality target.
    window->buttonResetColors();
    EXPECT_EQ(reloads.soft, QList<bool>{true});
    const ConfigurationTargetRef stored = Configuration::getConfigurationTargets().at(3);
    for (const char *key : {"DownloadColor", "UploadColor", "ConnectionQualityNormalCongestionColor",
                            "ConnectionQualitySlightCongestionColor", "ConnectionQualityHeavyCongestionColor",
                            "ConnectionQualityPacketLossColor"})
        EXPECT_TRUE(stored->value(key).typeId() == QMetaType::QByteArray) << key;

    // A colour that differs from the running target's posts one soft reload 100 ms later.
    reloads.soft.clear();
    window->setSelectedConfigurationTargetIndex(0);
    window->colorChosen("DownloadColor", QColor(200, 10, 10));
    // The reload must still be outstanding at this point. The wait below is the delay plus 50 ms
    // of margin for the timer.
    EXPECT_TRUE(reloads.soft.isEmpty());
    settle(PreferenceController::shortDelayMs() + 50);
    EXPECT_EQ(reloads.soft, QList<bool>{true});
    const std::optional<KTColor> red =
        Configuration::getColor(Configuration::getConfigurationTargets().at(0)->value("DownloadColor"));
    ASSERT_TRUE(red);
    // Components are stored in the range 0 to 1, so 200 comes back as about 0.784. The tolerance
    // allows for the rounding of the encoding.
    EXPECT_NEAR(red->red, 200 / 255.0, 1e-3);
    EXPECT_TRUE(window->hasColorChanged("DownloadColor"));

}

TEST_F(PreferenceControllerTest, AColourPickedInTheDialogSurvivesTheWindowComingBack)
{
    // As a user picks one: the colour dialog closes and the preferences
    // window becomes active again, which reads the stored list afresh.
    window->show();
    window->setSelectedConfigurationTargetIndex(0);
    QPushButton *well = child<QPushButton>("colorUploadColor");
    ASSERT_TRUE(well);
    well->click();
    QColorDialog *dialog = window->findChild<QColorDialog *>("colorPanel");
    ASSERT_TRUE(dialog);
    // Sets the colour and accepts the dialog as its OK button would, with no need to operate the
    // dialog's own controls.
    dialog->setCurrentColor(QColor(10, 200, 30));
    dialog->accept();
    window->activateWindow();
    QElapsedTimer waited;
    waited.start();
    // The window system grants activation in its own time, so the test polls in 20 ms steps and
    // gives up after ten seconds.
    while (!window->isActiveWindow() && waited.elapsed() < 10000)
        settle(20);
    ASSERT_TRUE(window->isActiveWindow()) << "the preferences window was not active again within 10 s";
    // Lets the handlers of the activation run. They read the stored list again, and a colour not
    // yet stored would be lost at this moment.
    settle();
    // Compared as plain RGB values, because two QColor objects can differ in their internal form
    // and still be the same colour.
    EXPECT_EQ(well->property("swatchColor").value<QColor>().rgb(), QColor(10, 200, 30).rgb());
    const std::optional<KTColor> green =
        Configuration::getColor(Configuration::getConfigurationTargets().at(0)->value("UploadColor"));
    ASSERT_TRUE(green);
    EXPECT_NEAR(green->green, 200 / 255.0, 1e-3);
    // The running target draws in the old colour until the soft reload.
    settle(PreferenceController::shortDelayMs() + 50);
    EXPECT_EQ(reloads.soft, QList<bool>{true});
}

TEST_F(PreferenceControllerTest, AlertsAreAddedEditedAndStoredWithTheTarget)
{
    window->setSelectedConfigurationTargetIndex(3);
    // True starts a new alert; false, used further down, edits the row selected in the alerts
    // table.
    window->buttonAddEditCQTrigger(true);
    CQAlertWindowController *editor = window->cqAlertWindowController();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->checkTargetUnreachable->isChecked());
    QList<bool> enabled;
    for (QSpinBox *field : editor->timeAndLatencyFields())
        enabled << field->isEnabled();
    // Only the fields that belong to the chosen condition can be edited: the first one for an
    // unreachable target, and the fourth and fifth for exceeded latency.
    EXPECT_EQ(enabled, (QList<bool>{true, false, false, false, false, false}));
    editor->buttonCancel();
    settle();
    EXPECT_TRUE(reloads.soft.isEmpty());
    // Cancelling must not even create the key; an empty list here would already be a change to the
    // record.
    EXPECT_FALSE(Configuration::getConfigurationTargets().at(3)->contains("ConnectionQualityAlerts"));

    window->buttonAddEditCQTrigger(true);
    window->cqAlertWindowController()->buttonOk();
    settle();
    // The same alert is added twice with nothing changed. The two agree in content, so the
    // identifiers are all that tells them apart later.
    window->buttonAddEditCQTrigger(true);
    window->cqAlertWindowController()->buttonOk();
    settle();
    EXPECT_EQ(reloads.soft, (QList<bool>{false, false}));
    QVariantList alerts = Configuration::getConfigurationTargets().at(3)->value("ConnectionQualityAlerts").toList();
    ASSERT_EQ(alerts.size(), 2);
    const QVariantMap first = alerts.at(0).toMap();
    EXPECT_NE(first.value("ConnectionQualityAlertUuid"), alerts.at(1).toMap().value("ConnectionQualityAlertUuid"));
    // The defaults of an untouched editor: condition 1, a latency limit of 100 and a notification
    // as the action. An action that is off leaves no key at all, as the e-mail check shows.
    EXPECT_EQ(first.value("ConnectionQualityAlertCondition").toLongLong(), 1);
    EXPECT_EQ(first.value("ConnectionQualityAlertConditionExceedLatency").toLongLong(), 100);
    EXPECT_TRUE(first.value("ConnectionQualityAlertActionDisplayNotification").toBool());
    EXPECT_FALSE(first.contains("ConnectionQualityAlertActionSendEmail"));

    // Edit the first: the latency condition, OK; it keeps its identity and row.
    window->connectionQualityAlertsTable->selectRow(0);
    window->buttonAddEditCQTrigger(false);
    editor = window->cqAlertWindowController();
    editor->checkTargetExceedLatency->click();
    enabled.clear();
    for (QSpinBox *field : editor->timeAndLatencyFields())
        enabled << field->isEnabled();
    EXPECT_EQ(enabled, (QList<bool>{false, false, false, true, true, false}));
    editor->textExceedLatency->setValue(250);
    editor->buttonOk();
    settle();
    alerts = Configuration::getConfigurationTargets().at(3)->value("ConnectionQualityAlerts").toList();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.at(0).toMap().value("ConnectionQualityAlertUuid"), first.value("ConnectionQualityAlertUuid"));
    // The stored condition goes from 1 for an unreachable target to 5 for exceeded latency, while
    // the identifier and the position in the list stay.
    EXPECT_EQ(alerts.at(0).toMap().value("ConnectionQualityAlertCondition").toLongLong(), 5);
    // The text of column 1 is composed from the condition and its values: the 250 just entered and
    // the editor's unchanged period of one minute.
    EXPECT_EQ(window->alerts()->data(window->alerts()->index(0, 1), Qt::DisplayRole).toString(),
              QStringLiteral("Exceeds 250 ms latency for 1 minute(s)"));

    // Reachable: nothing to enter.
    window->buttonAddEditCQTrigger(false);
    window->cqAlertWindowController()->checkTargetReachable->click();
    for (QSpinBox *field : window->cqAlertWindowController()->timeAndLatencyFields())
        EXPECT_FALSE(field->isEnabled());
    window->cqAlertWindowController()->buttonCancel();
    settle();

    window->connectionQualityAlertsTable->selectRow(1);
    // Alerts are deleted without a confirmation, so the store can be checked directly. The first
    // alert must be the one that is left.
    window->deleteSelectedAlerts();
    alerts = Configuration::getConfigurationTargets().at(3)->value("ConnectionQualityAlerts").toList();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0).toMap().value("ConnectionQualityAlertUuid"), first.value("ConnectionQualityAlertUuid"));
}

TEST_F(PreferenceControllerTest, UsageTriggersAreEditedInTheStoredList)
{
    window->openUsageTriggerEditor(true);
    UsageTriggerWindowController *sheet = window->usageTriggerController();
    ASSERT_TRUE(sheet);
    sheet->buttonOk(); // no threshold: refused, the sheet stays
    EXPECT_FALSE(sheet->labelError->text().isEmpty());
    sheet->textThreshold->setValue(50);
    sheet->buttonOk();
    settle();
    QVariantList stored = Configuration::getObject("UsageTriggers").toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).toMap().value("UsageTriggerThresholdValue").toLongLong(), 50);
    EXPECT_EQ(reloads.soft, QList<bool>{true});
    // The unit was not touched, so the default applies and a threshold of 50 reads as ">50GB".
    EXPECT_EQ(window->usageTriggers()->data(window->usageTriggers()->index(0, 1), Qt::DisplayRole).toString(),
              QStringLiteral(">50GB"));
}

// A trigger that has fired, edited: OK refuses an e-mail action without an
// address and a script action without a script (the sheet stays, the field
// has the focus, nothing is stored); accepted, the trigger may fire again.
TEST_F(PreferenceControllerTest, UsageTriggerSheetRefusesMissingActionDetailsAndReArmsOnOk)
{
    // Each case is a stored trigger with the action to take (0 notification, 1 e-mail, 2 script),
    // the details it already has and the expected refusal. The blank and the malformed entries
    // show that a field which is merely not empty is not enough.
    const struct {
        const char *name;
        qint64 action;
        QString emailTo;
        QString script;
        QString refusal; // empty: accepted as it is
        QString fix;     // typed into the refusing field, then accepted
    } cases[] = {
        {"e-mail, no address", 1, QString(), QString(), QStringLiteral("Enter the e-mail address to send to."),
         QStringLiteral("me@example.org")},
        {"e-mail, not an address", 1, QStringLiteral("me"), QString(),
         QStringLiteral("Enter the e-mail address to send to."), QStringLiteral("me@example.org")},
        {"script, none", 2, QString(), QString(), QStringLiteral("Choose the script to run."),
         QStringLiteral("/usr/local/bin/over-quota.sh")},
        {"script, blanks", 2, QString(), QStringLiteral("   "), QStringLiteral("Choose the script to run."),
         QStringLiteral("/usr/local/bin/over-quota.sh")},
        {"notification, no address needed", 0, QString(), QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap fired{{"UsageTriggerUuid", QStringLiteral("T-1")},
                                {"UsageTriggerThresholdValue", qint64(50)},
                                {"UsageTriggerThresholdUnit", qint64(0)},
                                {"UsageTriggerPeriod", qint64(0)},
                                {"UsageTriggerAction", c.action},
                                {"UsageTriggerEmailTo", c.emailTo},
                                {"UsageTriggerScriptFilename", c.script},
                                {"UsageTriggerHasFired", true}};
        Configuration::set("UsageTriggers", QVariantList{fired});
        // A new window is built in each round so that it reads the list stored just above. It is
        // complete before the assignment destroys the old one, so pointers into the old window end
        // here.
        window = std::make_unique<PreferenceController>(host);
        // Needed for the checks on the sheet's visibility, since a child of a hidden window does
        // not count as visible.
        window->show();
        window->triggersTableView->selectRow(0);
        window->openUsageTriggerEditor(false);
        UsageTriggerWindowController *sheet = window->usageTriggerController();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->isVisible());
        sheet->buttonOk();
        settle();
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(sheet->labelError->text(), c.refusal);
            EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
            QLineEdit *field = c.action == 1 ? sheet->textEmailTo : sheet->textScript;
            // focusWidget gives the field that has the focus within the sheet, whether or not the
            // window system has made the sheet active. hasFocus would depend on that.
            EXPECT_EQ(sheet->focusWidget(), field);
            EXPECT_EQ(Configuration::getObject("UsageTriggers").toList(), QVariantList{fired}) << "nothing stored";
            field->setText(c.fix);
            // setText does not emit textEdited, the signal that typing sends, so it is emitted by
            // hand to make the sheet see the change.
            emit field->textEdited(c.fix);
            sheet->buttonOk();
            settle();
        }
        EXPECT_FALSE(sheet->isVisible());
        const QVariantList stored = Configuration::getObject("UsageTriggers").toList();
        ASSERT_EQ(stored.size(), 1);
        const QVariantMap trigger = stored.at(0).toMap();
        // Compared as a variant, so the key must be present and false. A missing key would convert
        // to false as well and hide a lost field.
        EXPECT_EQ(trigger.value("UsageTriggerHasFired"), QVariant(false)) << "it may fire again this period";
        EXPECT_EQ(trigger.value("UsageTriggerUuid").toString(), QStringLiteral("T-1"));
        if (c.action == 1)
            EXPECT_EQ(trigger.value("UsageTriggerEmailTo").toString(), c.fix);
        if (c.action == 2)
            EXPECT_EQ(trigger.value("UsageTriggerScriptFilename").toString(), c.fix);
    }

    // Cancel keeps the stored trigger as it was, fired mark included.
    const QVariantList before = Configuration::getObject("UsageTriggers").toList();
    QVariantMap firedAgain = before.at(0).toMap();
    // The last round has stored the trigger as not fired. The mark is set again, because otherwise
    // cancelling and accepting would leave the same result.
    firedAgain.insert("UsageTriggerHasFired", true);
    Configuration::set("UsageTriggers", QVariantList{firedAgain});
    window = std::make_unique<PreferenceController>(host);
    window->triggersTableView->selectRow(0);
    window->openUsageTriggerEditor(false);
    ASSERT_TRUE(window->usageTriggerController());
    window->usageTriggerController()->reject();
    settle();
    EXPECT_EQ(Configuration::getObject("UsageTriggers").toList(), QVariantList{firedAgain});
}

TEST_F(PreferenceControllerTest, RemoteAccessSwitchStartsTheServerAndShowsItsState)
{
    window->toolbarItemPressed(window->toolbar->actions().at(4));
    EXPECT_EQ(window->textWebServerStatus->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(window->textWebServerURL->toPlainText(), QStringLiteral("Not started."));
    host->url = QUrl(QStringLiteral("http://127.0.0.1:8123/"));
    window->checkRemoteEnabled->click();
    // The switch acts after a short delay, so right after the click the server must not have been
    // started.
    EXPECT_EQ(host->starts, 0);
    settle(PreferenceController::shortDelayMs() + 50);
    EXPECT_EQ(host->starts, 1);
    EXPECT_TRUE(Configuration::getBool("RemoteEnabled"));
    EXPECT_EQ(window->textWebServerStatus->text(), QStringLiteral("Running"));
    EXPECT_EQ(window->textWebServerURL->toPlainText(), QStringLiteral("To access, visit http://127.0.0.1:8123/."));
    // A running server may have no address to show. The stub's address is taken away and the
    // status refreshed by hand, which changes only the text of the link.
    host->url.reset();
    window->updateWebServerStatus();
    EXPECT_EQ(window->textWebServerURL->toPlainText(), QStringLiteral("Cannot determine server URL."));

    window->checkRemoteEnabled->click();
    settle(PreferenceController::shortDelayMs() + 50);
    EXPECT_EQ(host->stops, 1);
    host->failStart = true;
    window->restartWebServer();
    // A restart takes longer than the switch, so the wait is five times the short delay plus the
    // margin. The host then reports its failure, which must appear in place of the address.
    settle(5 * PreferenceController::shortDelayMs() + 50);
    EXPECT_EQ(window->textWebServerStatus->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(window->textWebServerURL->toPlainText(), QStringLiteral("Error starting web server: port in use"));
}

TEST_F(PreferenceControllerTest, RemotePasswordGoesToTheKeyringOnly)
{
    // The keyring needs a Secret Service on the session bus. Without one the test is skipped,
    // since a failure would say nothing about the window.
    if (!haveSecretService())
        GTEST_SKIP() << "no Secret Service in this session";
    // The process number makes the text specific to this run, so the search on disk cannot find
    // something an earlier run left behind.
    const QString secret = QStringLiteral("pw-%1").arg(QCoreApplication::applicationPid());
    window->textRemotePassword->setText(secret);
    // setText does not emit editingFinished, so the test does. The field must be empty afterwards,
    // so that the password does not stay in the window.
    Q_EMIT window->textRemotePassword->editingFinished();
    EXPECT_TRUE(window->textRemotePassword->text().isEmpty());
    // Reading goes through the same call as for other settings, yet the settings on disk must
    // contain neither the key nor the value.
    EXPECT_EQ(Configuration::getString("RemoteAuthenticationPassword"), secret);
    EXPECT_FALSE(settingsOnDisk().contains("RemoteAuthenticationPassword"));
    expectNowhereOnDisk(secret);
}

TEST_F(PreferenceControllerTest, ControlWClosesOnlyWithoutOtherModifiers)
{
    window->show();
    settle();
    // The combination that must be ignored comes first, while the window is still open. sendEvent
    // delivers at once, so each result can be checked without running the event loop.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(window.get(), &shifted);
    EXPECT_TRUE(window->isVisible());
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(window.get(), &plain);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(host->closed, 1);
}

TEST_F(PreferenceControllerTest, DashboardSwitchCreatesMissingTargetsThroughTheMakers)
{
    int made = 0;
    PreferencesServices::DashboardTargetMakers makers;
    // Builds one maker. The type and the name are copied into the inner lambda, because they are
    // gone once this call returns; the counter is shared by reference so that the calls of all
    // makers add up.
    const auto maker = [&made](const QString &type, const QString &name) {
        return [&made, type, name] {
            ++made;
            ConfigurationTargetRef r = Configuration::newConfigurationTargetWithDefaults(type);
            r->setValue("TargetDescription", name);
            return r;
        };
    };
    makers.createLocalInterfaceMonitor = maker("local", "This Mac ('box')");
    makers.createLocalNetworkLatencyMonitor = maker("connectionquality", "Mac to Router");
    makers.createIspLatencyMonitor = maker("connectionquality", "Router to ISP");
    // This maker is called once for each internet destination and gets its name. Three of the six
    // targets counted below come from here, the other three from the makers above.
    makers.createInternetLatencyMonitor = [&made](const QString &name) {
        ++made;
        ConfigurationTargetRef r = Configuration::newConfigurationTargetWithDefaults("connectionquality");
        r->setValue("TargetDescription", "ISP to " + name);
        return r;
    };
    PreferencesServices::setDashboardTargetMakers(makers);
    window->checkDashboardEnabled->click();
    EXPECT_EQ(made, 6);
    EXPECT_EQ(storedUuids().size(), 10);
    EXPECT_EQ(reloads.soft, QList<bool>{false});
    // The new targets follow the fixture's four: the local interface in row 4, the local latency
    // in row 5 and the provider latency in row 6.
    EXPECT_EQ(Configuration::getString("DashboardISPCTUuid"), storedUuids().at(6));

    // Off, with the clean-up: the six go, the others stay.
    reloads.soft.clear();
    window->checkDashboardEnabled->click();
    ASSERT_TRUE(window->lastAlert());
    // The maker named the target "Mac to Router", but the question shows it in this desktop's
    // words.
    EXPECT_TRUE(window->lastAlert()->informativeText().contains(QStringLiteral("'This computer to Router'")));
    answer(QStringLiteral("Yes, remove all Dashboard targets"));
    // D is also described as "Mac to Router" and must survive. The clean-up therefore has to go by
    // the stored identifiers and not by the names.
    EXPECT_EQ(storedUuids(), (QStringList{"A", "B", "C", "D"}));
    // Turning the dashboard off is a soft reload; removing the targets afterwards is a hard one.
    EXPECT_EQ(reloads.soft, (QList<bool>{true, false}));
}
} // namespace

// A custom limit shows the whole number in use and its unit, the unit being
// stored as the number the limit is computed from.
TEST_F(PreferenceControllerTest, ACustomLimitShowsItsWholeNumberAndItsUnit)
{
    const ConfigurationTargetRef router = window->selectedConfigurationTarget();
    ASSERT_TRUE(router);
    const QVariantMap custom{{Keys::ChoiceLabel, QStringLiteral("Custom...")}, {Keys::ChoiceValue, 1}};
    router->setValue(Keys::InboundBandwidthDropdown, custom);
    router->setValue(Keys::InboundBandwidthTextfield, 9765.625); // as an older gateway import stored it
    // The controls are filled when a row is selected. Going to another row and back makes them
    // read the values that were just put into the record.
    window->setSelectedConfigurationTargetIndex(1);
    window->setSelectedConfigurationTargetIndex(0);
    auto *text = child<QLineEdit>(QStringLiteral("text") + Keys::InboundBandwidthTextfield);
    auto *units = child<QComboBox>(QStringLiteral("popup") + Keys::InboundBandwidthCustomUnits);
    ASSERT_TRUE(text && units);
    // The fraction is cut off, not rounded: 9765.625 shows as 9765, where rounding would give
    // 9766.
    EXPECT_EQ(text->text(), QStringLiteral("9765"));
    EXPECT_EQ(units->currentText(), QStringLiteral("Kbit/s")) << "nothing stored: kilobits, as the limit is computed";

    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(router->value(Keys::InboundBandwidthCustomUnits), QVariant(qint64(1)));
    // 9765 Mbit/s in bytes per second, as the graph's maximum uses it.
    EXPECT_EQ(MonitoredTarget::maxBandwidthFor(1, router->integerValue(Keys::InboundBandwidthCustomUnits), 9765, std::nullopt),
              qint64(9765) * 1048576 / 8);
}

// The network-quality test needs a server: without one its controls are off
// and say what to set; with one, "Run Now" says that it runs and what it gave.
TEST_F(PreferenceControllerTest, TheNetworkQualityControlsSayWhatTheyNeedAndWhatTheyDid)
{
    // An invalid QVariant clears the setting. The window is then built again so that its controls
    // start out without a server.
    Configuration::set(QStringLiteral("NetworkQualityConfigurationURL"), QVariant());
    window = std::make_unique<PreferenceController>(host);
    auto *runNow = child<QPushButton>(QStringLiteral("performNetworkQualityCheck"));
    auto *periodic = child<QCheckBox>(QStringLiteral("check") + Keys::DashboardPeriodicNetworkQualityEnabled);
    auto *status = child<QLabel>(QStringLiteral("networkQualityCheckStatus"));
    ASSERT_TRUE(runNow && periodic && status);
    EXPECT_FALSE(runNow->isEnabled());
    EXPECT_FALSE(periodic->isEnabled());
    EXPECT_TRUE(runNow->toolTip().contains(QStringLiteral("NetworkQualityConfigurationURL")));
    EXPECT_TRUE(periodic->toolTip().contains(QStringLiteral("NetworkQualityConfigurationURL")));

    Configuration::set(QStringLiteral("NetworkQualityConfigurationURL"), QStringLiteral("https://127.0.0.1:1/config"));
    window = std::make_unique<PreferenceController>(host);
    // The earlier pointers belong to the window just destroyed, so the controls are looked up
    // again. The check box is not, and its old pointer must not be used from here on.
    runNow = child<QPushButton>(QStringLiteral("performNetworkQualityCheck"));
    status = child<QLabel>(QStringLiteral("networkQualityCheckStatus"));
    ASSERT_TRUE(runNow && status);
    EXPECT_TRUE(runNow->isEnabled());
    EXPECT_TRUE(runNow->toolTip().isEmpty());
    int asked = 0;
    // The observer only counts the requests. The click posts its notification synchronously, so
    // the count is right as soon as click returns.
    const auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("RunNetworkQualityTest"), nullptr,
                                                                       [&](const Notification &) { ++asked; });
    runNow->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(runNow->isEnabled()) << "one test at a time";
    EXPECT_FALSE(status->text().isEmpty()) << "the click shows that the test runs";
    // The test reports the end itself in place of a real measurement. The button must become
    // usable again, and the result text is shown unchanged.
    NotificationCenter::defaultCenter().post(QStringLiteral("NetworkQualityTestDidFinish"), nullptr,
                                             {{QStringLiteral("result"), QStringLiteral("Download 10.0 MB/s, upload 2.0 MB/s")}});
    EXPECT_TRUE(runNow->isEnabled());
    EXPECT_EQ(status->text(), QStringLiteral("Download 10.0 MB/s, upload 2.0 MB/s"));
    // The notification centre outlives this test and the observer refers to a local counter, so it
    // must be removed before the function returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    Configuration::set(QStringLiteral("NetworkQualityConfigurationURL"), QVariant());
}

// One width on every tab, Escape closes, and the gateway cannot be made the gateway again.
TEST_F(PreferenceControllerTest, TheWindowKeepsItsWidthClosesOnEscapeAndKnowsTheGateway)
{
    window->show();
    settle();
    QList<int> widths;
    for (QAction *item : window->toolbar->actions()) {
        window->toolbarItemPressed(item);
        settle();
        widths << window->width();
    }
    // Each width is compared with that of the first tab, so a failure names the tab that differs.
    for (int i = 1; i < widths.size(); ++i)
        EXPECT_EQ(widths.at(i), widths.first()) << window->toolbar->actions().at(i)->objectName().toStdString();

    window->toolbarItemPressed(window->toolbar->actions().first());
    window->setSelectedConfigurationTargetIndex(0);
    auto *gateway = child<QPushButton>(QStringLiteral("buttonIsInternetGateway"));
    ASSERT_TRUE(gateway);
    EXPECT_TRUE(gateway->isEnabled());
    gateway->click();
    settle();
    EXPECT_EQ(Configuration::getString(Keys::InternetGatewayTargetUuid), window->selectedConfigurationTarget()->stringValue(Keys::TargetUuid));
    EXPECT_FALSE(gateway->isEnabled()) << "the target already is the gateway";
    EXPECT_FALSE(gateway->toolTip().isEmpty());
    window->setSelectedConfigurationTargetIndex(1);
    // The state of the button follows the selected target and is worked out again on each
    // selection; it is not left disabled by the previous row.
    EXPECT_TRUE(gateway->isEnabled()) << "another bandwidth target can become it";
    Configuration::set(Keys::InternetGatewayTargetUuid, QVariant());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &escape);
    settle();
    EXPECT_FALSE(window->isVisible());
    // Escape must take the same path as the other ways to close, with the host told exactly once.
    EXPECT_EQ(host->closed, 1);
}
