/*
 * Extends the main-window fixture so that tests run against real tiles in a shown window. SetUp
 * replaces the tile maker and feeds the tiles facts from a map the test fills; target() builds a
 * target, show() puts a list of them on screen and tileOf() finds the tile of one. After a change,
 * a test calls settle() before it looks at the tiles.
 */
#pragma once

#include "AttributedTextField.h"
#include "KTCollectionSummaryView.h"
#include "KTCollectionViewItem.h"
#include "KTStatusLight.h"
#include "MainWindowFixture.h"
#include "TargetCollection.h"
#include "TileTarget.h"
#include "TileSpinner.h"
#include "ViewAnimator.h"

#include <QApplication>
#include <QHash>
#include <QVBoxLayout>
#include <QWidget>

// The main window with real tiles over targets whose state the test sets.
class TileFixture : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, since the controller and the shared settings must exist before the
        // tile hooks are added.
        MainWindowFixture::SetUp();
        // With no duration, animated changes need not be waited for.
        ViewAnimator::setDefaultDuration(0);
        Configuration::set(Keys::SmoothingIntervals, qint64(0));
        MainWindowServices::setTileMaker([](const std::shared_ptr<MonitoredTarget> &target, bool detailed) {
            return std::make_unique<KTCollectionViewItem>(target, detailed);
        });
        MainWindowServices::setTileFactsSource([this](const MonitoredTarget &target) {
            // Facts are looked up by the target's address; a target the test has not entered gets
            // default-constructed facts.
            return facts.value(&target);
        });
        MainWindowServices::setTotalsReset([this](MonitoredTarget &) { ++totalsResets; });
    }

    void TearDown() override
    {
        window.reset();
        // The base resets MainWindowServices, so the hooks that capture this fixture are not
        // removed separately.
        MainWindowFixture::TearDown();
        Configuration::set(Keys::SmoothingIntervals, QVariant());
        ViewAnimator::setDefaultDuration(250);
    }

    // The latency flag picks both the default type and the series the target is built with. A
    // TargetType in the values overrides the type only, so the two should be kept in step.
    std::shared_ptr<TileTarget> target(QVariantMap values, bool latency = false)
    {
        if (!values.contains(Keys::TargetType))
            values.insert(Keys::TargetType, latency ? QStringLiteral("connectionquality") : QStringLiteral("local"));
        if (!values.contains(Keys::TargetEnabled))
            values.insert(Keys::TargetEnabled, true);
        if (!values.contains(Keys::ViewMode))
            values.insert(Keys::ViewMode, qint64(1));
        std::shared_ptr<MonitoredTarget> shared = MonitoredTarget::adopt(std::make_unique<TileTarget>(latency));
        shared->setAppController(&host);
        shared->setConfiguration(ConfigurationTarget::create(values));
        return std::static_pointer_cast<TileTarget>(shared);
    }

    // The controller's view in a shown window of the width.
    void show(const MonitoredTarget::TargetList &targets, int width = 700)
    {
        // The host must know the targets before loadView(), and the window is shown before
        // viewWillAppear() is called by hand.
        host.setTargets(targets);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        controller->loadView();
        layout->addWidget(controller->view());
        window->resize(width, 600);
        window->show();
        controller->viewWillAppear();
        controller->updateSysInfo(); // the first device tick ends the starting phase
        // A rearrangement that is still pending is carried out right away instead of waiting for
        // its timing.
        if (controller->isRearrangePending())
            controller->rearrangeCollectionViews();
        settle();
    }

    void settle()
    {
        // The result is ignored: if the rearrangement takes over two seconds, the test goes on and
        // its own expectations have to notice.
        TestSupport::waitUntil([&] { return !controller->isRearrangePending(); }, 2000);
        TestSupport::spin(30);
        QApplication::processEvents();
    }

    // Searches the detailed collection before the summary one and compares addresses. Tiles of
    // another class are skipped, and null means that no tile shows the target.
    KTCollectionViewItem *tileOf(const MonitoredTarget &t) const
    {
        for (TargetCollection *collection : {controller->detailedCollectionView(), controller->summaryCollectionView()})
            for (qint64 i = 0; i < collection->count(); ++i)
                if (auto *item = qobject_cast<KTCollectionViewItem *>(collection->tileAt(i)))
                    if (item->monitoredTarget().get() == &t)
                        return item;
        return nullptr;
    }

    QHash<const MonitoredTarget *, MainWindowServices::TileFacts> facts;
    int totalsResets = 0;
    std::unique_ptr<QWidget> window;
};
