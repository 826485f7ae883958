/*
 * Tests the main window's tile controller on real widgets: tile geometry, drag and drop between
 * the two lists, the hidden-target indicator and the footer switches. The three suite names are
 * aliases of one fixture, which supplies the host, window, controller and target factory. Targets
 * without a view mode appear in the detailed collection, and view mode 0 puts them in the summary
 * one. Tests usually show some targets, act through the controller or a footer button, then
 * compare widgets, configuration and the host's counters. Configuration is shared across tests, so
 * several put settings back at the end.
 */
#include "TileFixture.h"

#include "HoverButton.h"
#include "KTGraphView.h"
#include "MaterialBackgroundView.h"
#include "NotificationCenter.h"
#include "TileDragData.h"

#include <QLabel>
#include <QMimeData>
#include <QScrollArea>

using GridTest = TileFixture;
using DragTest = TileFixture;
using SwitchesTest = TileFixture;

// Every tile fully visible, side by side without overlap, for each layout
// and window width, on the real widget geometry.
namespace {
// What shows of a widget: its own visible region and its children's (an
// opaque child's area is not in its parent's visible region).
QRegion shownRegion(QWidget *widget)
{
    // A child's region comes in the child's own coordinates, so it is moved by the child's
    // position before it is added. The recursion does the same at each level, which leaves the
    // result in widget's coordinates.
    QRegion region = widget->visibleRegion();
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            region += shownRegion(child).translated(child->pos());
    return region;
}
} // namespace

TEST_F(GridTest, EveryTileIsFullyVisibleForEachLayoutAndWidth)
{
    // The columns follow from whole tiles per width: 900 / 350 gives 2, 1400 / 600 gives 2, while
    // 480 / 600 gives 0 and still means one column.
    struct Case {
        qint64 layout;
        qint64 gridWidth;
        int width;
        int columns;
    } cases[] = {
        {0, 1, 480, 1},  {0, 1, 900, 1},  {0, 1, 1400, 1}, // list: one full-width column
        {1, 1, 480, 1},  {1, 1, 900, 1},  {1, 1, 1400, 2}, // grid of 600
        {1, 0, 480, 1},  {1, 0, 900, 2},  {1, 2, 1400, 2}, // grids of 350 and 700
        {2, 1, 480, 1},  {2, 1, 900, 1},  {2, 1, 1400, 1}, // any other value counts as the list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " grid " << c.gridWidth << " width " << c.width);
        Configuration::set(Keys::GraphLayout, c.layout);
        Configuration::set(Keys::GraphLayoutGridWidth, c.gridWidth);
        // Made after the settings are written, so that each round starts a controller under its
        // own layout.
        controller = std::make_unique<KTCollectionViewController>();
        controller->setAppController(&host);
        // Two detailed tiles and one summary tile, so the overlap check below also covers the
        // border between the collections.
        const MonitoredTarget::TargetList targets{target({}), target({}), target({{Keys::ViewMode, qint64(0)}})};
        show(targets, c.width);
        controller->layoutViews();
        settle();
        TargetCollection *detailed = controller->detailedCollectionView();
        ASSERT_EQ(detailed->count(), 2);
        EXPECT_EQ(detailed->columns(), c.columns);
        const quint64 perRow = controller->tilesPerRow(window->width());
        // Ties the public per-row number to the grid on screen: at least one column, and no more
        // than the two detailed tiles can fill.
        EXPECT_EQ(quint64(c.columns), std::max<quint64>(1, std::min<quint64>(perRow, 2)));
        // Rounds up: two tiles in 1 column need (2 + 0) / 1 = 2 rows, in 2 columns (2 + 1) / 2 =
        // 1.
        const int rows = (2 + c.columns - 1) / c.columns;
        EXPECT_EQ(controller->detailedCollectionViewHeight(), rows * KTCollectionViewItem::detailedHeight())
            << "the heights count the rows the grid really has";
        QList<QRect> frames;
        for (TargetCollection *collection : {detailed, controller->summaryCollectionView()}) {
            for (qint64 i = 0; i < collection->count(); ++i) {
                QWidget *tile = collection->tileAt(i)->widget();
                // Window coordinates, because tiles of different collections have different
                // parents and could not be compared otherwise.
                const QRect inWindow(tile->mapTo(window.get(), QPoint(0, 0)), tile->size());
                EXPECT_TRUE(window->rect().contains(inWindow)) << "tile " << i << " inside the window";
                // Anything cut off by a parent or a scroll area would make the shown region
                // smaller than the tile.
                EXPECT_EQ(shownRegion(tile).boundingRect(), tile->rect()) << "tile " << i << " not clipped";
                // 350 is the narrowest grid size, except that a tile cannot be asked to exceed a
                // narrower window.
                EXPECT_GE(tile->width(), std::min(350, window->width()));
                for (const QRect &other : frames)
                    EXPECT_FALSE(other.intersects(inWindow)) << "tiles do not overlap";
                frames.append(inWindow);
            }
        }
        // The window holds the tiles, so it goes before the next round replaces the controller.
        window.reset();
    }
    // These settings outlive the fixture's controller, so the last round's values would otherwise
    // reach later tests.
    Configuration::set(Keys::GraphLayout, QVariant());
    Configuration::set(Keys::GraphLayoutGridWidth, QVariant());
}

TEST_F(GridTest, SummaryBarBelowTheGraphPutsTheStripUnderIt)
{
    for (const bool below : {false, true}) {
        Configuration::set(Keys::TargetSummaryBarBelowGraph, below);
        // A new tile for each setting, so the test does not depend on a live tile following the
        // change.
        KTCollectionViewItem tile(target({}), true);
        tile.widget()->resize(600, tile.itemHeight());
        tile.widget()->show();
        // Lets pending layout work run first; the strip's position is read right after.
        QApplication::processEvents();
        const int stripY = tile.summaryView()->geometry().y();
        EXPECT_EQ(stripY, below ? KTCollectionViewItem::GraphAreaHeight : 0);
    }
    Configuration::set(Keys::TargetSummaryBarBelowGraph, QVariant());
}

namespace {
using L = MonitoredTarget::TargetList;

// Packs dragged indexes with the number of the list they came from: 0 is the detailed list, 1 the
// summary list. The caller owns the result.
std::unique_ptr<QMimeData> drag(const QList<qint64> &indexes, qint64 source)
{
    return std::unique_ptr<QMimeData>(TileDragData::write(indexes, source));
}
} // namespace

// The drop position counts gaps in the list as it was before the drag. Taking A out of ABC leaves
// BC, so a drop at 2 must land at 1, giving BAC, and a drop at 3 at 2, giving BCA. Without that
// shift a tile dragged towards the end would land one place too far.
TEST_F(DragTest, DropsReorderTheListAndLandWhereTheyWereDropped)
{
    struct Case {
        qint64 d;
        qint64 p;
        QString expected;
    } cases[] = {
        {0, 2, QStringLiteral("BAC")}, // before C
        {0, 3, QStringLiteral("BCA")}, // after C: the last place can be reached
        {2, 0, QStringLiteral("CAB")}, // C before A
        {1, 1, QStringLiteral("ABC")}, // onto itself
        {1, 9, QStringLiteral("ACB")}, // past the end counts as the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Fresh targets in each round, since the drop before has changed the host's order.
        std::shared_ptr<TileTarget> a = target({{Keys::ViewMode, qint64(0)}, {Keys::TargetDescription, QStringLiteral("A")}});
        std::shared_ptr<TileTarget> b = target({{Keys::ViewMode, qint64(0)}, {Keys::TargetDescription, QStringLiteral("B")}});
        std::shared_ptr<TileTarget> cc = target({{Keys::ViewMode, qint64(0)}, {Keys::TargetDescription, QStringLiteral("C")}});
        controller = std::make_unique<KTCollectionViewController>();
        controller->setAppController(&host);
        show({a, b, cc});
        TargetCollection *summary = controller->summaryCollectionView();
        // Taken after show, so saves made during setup do not count.
        const int saves = host.saves;
        ASSERT_TRUE(controller->acceptDrop(summary, drag({c.d}, 1).get(), c.p, summary->widget()));
        QString order;
        // Reads the order twice, from the host's list and from the tiles, because a drop has to
        // change both.
        for (const std::shared_ptr<MonitoredTarget> &t : host.monitoredTargets())
            order += t->configuration()->stringValue(Keys::TargetDescription);
        EXPECT_EQ(order, c.expected);
        QString shown;
        for (const std::shared_ptr<MonitoredTarget> &t : summary->targets())
            shown += t->configuration()->stringValue(Keys::TargetDescription);
        EXPECT_EQ(shown, c.expected) << "the tiles follow";
        EXPECT_GT(host.saves, saves) << "the new order is saved";
        window.reset();
    }
}

TEST_F(DragTest, DraggingAcrossTheCollectionsChangesTheViewMode)
{
    std::shared_ptr<TileTarget> a = target({{Keys::TargetDescription, QStringLiteral("A")}});
    std::shared_ptr<TileTarget> b = target({{Keys::ViewMode, qint64(0)}, {Keys::TargetDescription, QStringLiteral("B")}});
    show({a, b});
    TargetCollection *detailed = controller->detailedCollectionView();
    TargetCollection *summary = controller->summaryCollectionView();
    // The index refers to the source list, and the source number must agree with the widget passed
    // last. Landing at 0 puts A before B.
    ASSERT_TRUE(controller->acceptDrop(summary, drag({0}, 0).get(), 0, detailed->widget()));
    EXPECT_EQ(a->configuration()->integerValue(Keys::ViewMode), 0);
    EXPECT_EQ(summary->targets(), (L{a, b}));
    EXPECT_EQ(detailed->count(), 0);
    // Index 1 is B in the summary list as the first drop left it, so this call depends on that
    // result.
    ASSERT_TRUE(controller->acceptDrop(detailed, drag({1}, 1).get(), 0, summary->widget()));
    EXPECT_EQ(b->configuration()->integerValue(Keys::ViewMode), 1);
    EXPECT_EQ(detailed->targets(), (L{b}));
    EXPECT_EQ(summary->targets(), (L{a}));
}

// Any application can offer these types: only a valid index set of one of
// our own two lists is taken.
TEST_F(DragTest, DropsOfForeignOrDamagedDataAreRefused)
{
    std::shared_ptr<TileTarget> a = target({{Keys::ViewMode, qint64(0)}});
    std::shared_ptr<TileTarget> b = target({{Keys::ViewMode, qint64(0)}});
    show({a, b});
    TargetCollection *summary = controller->summaryCollectionView();
    TargetCollection *detailed = controller->detailedCollectionView();
    auto onlyIndex = std::make_unique<QMimeData>();
    onlyIndex->setData(TileDragData::IndexType, TileDragData::encodeIndexes({0}));
    auto garbage = std::make_unique<QMimeData>();
    garbage->setData(TileDragData::IndexType, QByteArray("\x01\x02\x03"));
    garbage->setData(TileDragData::SourceType, TileDragData::encodeSource(1));
    // Starts from valid data, then replaces the source entry with one that has an extra byte, so
    // that byte is the single thing wrong.
    auto trailing = drag({0}, 1);
    trailing->setData(TileDragData::SourceType, TileDragData::encodeSource(1) + QByteArray("x"));
    QObject stranger;
    // Most entries spoil one part of an otherwise valid drop, so each refusal points to its own
    // check. The two cases with a foreign source carry perfectly valid data and differ just in the
    // object that started the drag.
    struct Case {
        const char *name;
        const QMimeData *data;
        const QObject *source;
    } cases[] = {
        {"one type missing", onlyIndex.get(), summary->widget()},
        {"unreadable index set", garbage.get(), summary->widget()},
        {"bytes after the source", trailing.get(), summary->widget()},
        {"empty index set", drag({}, 1).release(), summary->widget()},
        {"index out of range", drag({2}, 1).release(), summary->widget()},
        {"negative index", drag({-1}, 1).release(), summary->widget()},
        {"unknown source number", drag({0}, 2).release(), summary->widget()},
        {"another application (no source)", drag({0}, 1).release(), nullptr},
        {"an object that is not our list", drag({0}, 1).release(), &stranger},
        {"claims the other list", drag({0}, 0).release(), summary->widget()},
        {"no data", nullptr, summary->widget()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused drop must leave no trace: same order, same view mode, no further save.
        const int saves = host.saves;
        EXPECT_FALSE(controller->acceptDrop(summary, c.data, 0, c.source));
        EXPECT_EQ(host.monitoredTargets(), (L{a, b}));
        EXPECT_EQ(a->configuration()->integerValue(Keys::ViewMode), 0);
        EXPECT_EQ(host.saves, saves);
        // The first three objects still belong to their unique_ptr and would be freed twice here.
        // The others were released into the table; deleting the null entry does nothing.
        if (c.data != onlyIndex.get() && c.data != garbage.get() && c.data != trailing.get())
            delete c.data;
    }
    EXPECT_EQ(controller->writeItemsAtIndexes(nullptr, {0}), nullptr);
    // The detailed list is empty here, yet index 3 is written: writing does not check the range,
    // which is left to the drop.
    std::unique_ptr<QMimeData> own(controller->writeItemsAtIndexes(detailed, {3}));
    ASSERT_TRUE(TileDragData::read(own.get()));
    EXPECT_EQ(TileDragData::read(own.get())->source, 0);
}

// Each tile is split at its middle and the result is a gap, not a tile. With two tiles of height
// h, the gaps are 0, 1 and 2, and a point below both stays at 2.
TEST_F(DragTest, DropPositionFollowsThePointer)
{
    show({target({{Keys::ViewMode, qint64(0)}}), target({{Keys::ViewMode, qint64(0)}})});
    TargetCollection *summary = controller->summaryCollectionView();
    const int h = KTCollectionViewItem::summaryHeight();
    EXPECT_EQ(summary->dropIndexAt(QPoint(10, 2)), 0) << "upper half of the first tile: before it";
    EXPECT_EQ(summary->dropIndexAt(QPoint(10, h - 2)), 1) << "lower half: before the next";
    EXPECT_EQ(summary->dropIndexAt(QPoint(10, 2 * h - 2)), 2);
    EXPECT_EQ(summary->dropIndexAt(QPoint(10, 5 * h)), 2) << "below the tiles: the end";
}

TEST_F(DragTest, HiddenTargetsIndicatorCountsEnabledTargetsNotShown)
{
    // Five targets, of which two are shown and one is disabled, leave 5 - 2 - 1 = 2 for the
    // indicator. The disabled one is counted separately.
    std::shared_ptr<TileTarget> shown1 = target({});
    std::shared_ptr<TileTarget> shown2 = target({{Keys::ViewMode, qint64(0)}});
    std::shared_ptr<TileTarget> disabled = target({{Keys::TargetEnabled, false}});
    std::shared_ptr<TileTarget> hidden1 = target({{Keys::HideAlways, true}});
    std::shared_ptr<TileTarget> hidden2 = target({{Keys::HideAlways, true}});
    show({shown1, shown2, disabled, hidden1, hidden2});
    controller->updateHiddenTargetsCount();
    QLabel *text = controller->view()->findChild<QLabel *>(QStringLiteral("textHiddenTargets"));
    QWidget *indicator = controller->view()->findChild<QWidget *>(QStringLiteral("viewHiddenTargets"));
    // Fatal, because both pointers are used below and the lookup by object name gives null for an
    // unknown name.
    ASSERT_TRUE(text && indicator);
    EXPECT_EQ(text->text(), QStringLiteral("2 hidden"));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(text->toolTip().startsWith(QStringLiteral("Some targets are hidden because they are disabled or unreachable.")));
    EXPECT_TRUE(text->toolTip().contains(QLatin1Char('\n')));
    EXPECT_EQ(controller->visibleTargetsCount(), 2u);
    EXPECT_EQ(controller->disabledTargetsCount(), 1u);

    hidden1->configuration()->setValue(Keys::HideAlways, false);
    hidden2->configuration()->setValue(Keys::HideAlways, false);
    // The call compares with the count it remembered and stores the new one, which is why the
    // repeat below gives false. It also refreshes the indicator, so the order of these checks
    // matters.
    EXPECT_TRUE(controller->numberofVisibleTargetsHasChanged());
    EXPECT_FALSE(indicator->isVisible()) << "every enabled target shown: no indicator";
    EXPECT_FALSE(controller->numberofVisibleTargetsHasChanged());
}

TEST_F(SwitchesTest, PinningPostsOnceStoresAndChangesTheFooter)
{
    show({target({})});
    Configuration::set(Keys::MainWindowIsPinned, false);
    // Sets the starting state before the observers exist, so its own notifications are not
    // counted.
    controller->setStayOpen(false);
    int reopen = 0;
    int forceHide = 0;
    int hide = 0;
    QObject observer;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(KTCollectionViewController::ReopenAttachedWindowIfPinnedNotification, &observer,
                       [&](const Notification &) { ++reopen; });
    center.addObserver(KTCollectionViewController::ForceHideAttachedWindowNotification, &observer,
                       [&](const Notification &) { ++forceHide; });
    center.addObserver(Keys::HideAttachedWindowNotification, &observer, [&](const Notification &) { ++hide; });
    auto *footer = static_cast<MaterialBackgroundView *>(controller->footerView());
    // The footer's corner shows the state: radius 7 while unpinned, 4 once pinned.
    EXPECT_EQ(footer->bottomLeftCornerRadius(), 7.0);
    controller->setStayOpen(true);
    // Repeats the same value on purpose: the second call must not post again or unclick the status
    // item twice.
    controller->setStayOpen(true);
    EXPECT_EQ(reopen, 1);
    EXPECT_EQ(host.unclicks, 1);
    EXPECT_TRUE(Configuration::getBool(Keys::MainWindowIsPinned));
    EXPECT_EQ(footer->bottomLeftCornerRadius(), 4.0);
    auto *pin = controller->view()->findChild<HoverButton *>(QStringLiteral("stayOpenButton"));
    EXPECT_EQ(pin->imageName(), QStringLiteral("pin"));
    pin->click(); // unpin from the footer: hide the window as well
    EXPECT_FALSE(controller->stayOpen());
    // The click takes two separate notifications to take effect, one forcing the attached window
    // away and one hiding it, each posted once.
    EXPECT_EQ(forceHide, 1);
    EXPECT_EQ(hide, 1);
    EXPECT_EQ(pin->imageName(), QStringLiteral("pin.slash"));

    auto *lock = controller->view()->findChild<HoverButton *>(QStringLiteral("horizScrollLockButton"));
    lock->click();
    EXPECT_TRUE(controller->horizScrollLock());
    EXPECT_TRUE(Configuration::getBool(Keys::HorizScrollLock));
    EXPECT_EQ(lock->imageName(), QStringLiteral("arrowtriangle.right.and.line.vertical.and.arrowtriangle.left"));
    // The switch must reach the synchronizer as well as the stored setting, as the synchronizer
    // keeps its own copy of the state.
    EXPECT_TRUE(controller->scrollSynchronizer()->horizontalScrollLock());
    lock->click();
    EXPECT_FALSE(controller->scrollSynchronizer()->horizontalScrollLock());

    controller->view()->findChild<HoverButton *>(QStringLiteral("corvaneIcon"))->click();
    EXPECT_EQ(host.aboutPanels, 1);
    // Counts on from the 1 left by unpinning above.
    EXPECT_EQ(hide, 2) << "the About window hides the main window";

    controller->setShowMonitors(false);
    EXPECT_FALSE(Configuration::getBool(Keys::ShowMonitors));
    EXPECT_EQ(controller->placeholderView(), nullptr);
    // Hiding the monitors takes the detailed area's height to 0 although its target still exists.
    EXPECT_EQ(controller->detailedCollectionViewHeight(), 0);
    Configuration::set(Keys::MainWindowIsPinned, QVariant());
    Configuration::set(Keys::HorizScrollLock, QVariant());
}

TEST_F(SwitchesTest, ScrollLockSynchronisesTheDetailedGraphsOnly)
{
    show({target({}), target({}), target({{Keys::ViewMode, qint64(0)}})});
    // Hands the tiles' graphs to the synchronizer; the size is read straight afterwards.
    controller->associateCollectionViewsWithItems();
    EXPECT_EQ(controller->scrollSynchronizer()->graphs().size(), 2) << "summary tiles take no part";
    auto *first = qobject_cast<KTCollectionViewItem *>(controller->detailedCollectionView()->tileAt(0));
    // The lookup goes from a scroll view back to the tile that contains it, searching the given
    // collection; a null scroll view finds nothing.
    EXPECT_EQ(KTCollectionViewController::collectionViewItemForScrollView(first->scrollView(),
                                                                         controller->detailedCollectionView()),
              first);
    EXPECT_EQ(KTCollectionViewController::collectionViewItemForScrollView(nullptr, controller->detailedCollectionView()),
              nullptr);
}
