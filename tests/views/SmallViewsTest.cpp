/*
 * Draws small widgets into images or sends them synthetic mouse events, then checks the pixels,
 * geometry and state that result. Images come from WidgetRenderSupport::render; pixelColor reads
 * them with y growing downwards, while modelPixel counts y upwards from the bottom edge. Where a
 * widget applies its properties in a separate step, layout() or awakeFromNib(), the test calls
 * that step by hand before it looks at the result. The graph layout setting and the dark look are
 * shared between tests, so the fixture resets both after each one.
 */
#include "AppControllerLink.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DividerView.h"
#include "DragGripBackgroundView.h"
#include "DragGripView.h"
#include "HaloPushButton.h"
#include "HyperlinkTextField.h"
#include "KTHorizontalDivider.h"
#include "KTSparkGraphBackground.h"
#include "KTVerticalDivider.h"
#include "MaterialBackgroundView.h"
#include "ShippedSymbols.h"
#include "SymbolCatalog.h"
#include "TemplateImageView.h"
#include "VQHiddenSplitterSplitView.h"
#include "VQLabelTextField.h"
#include "ViewPalette.h"
#include "WidgetRenderSupport.h"
#include "WindowBackgroundColorView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {
void press(QWidget &widget, QEvent::Type type, const QPointF &at)
{
    // The event carries the buttons still held after it, as Qt does: none for a release, the left
    // one for a press or a move. The global position is taken from where the widget stands at the
    // time of the call.
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent runs the handlers before it returns and takes no ownership, so the event can live
    // on the stack and callers can check the effect at once.
    QApplication::sendEvent(&widget, &event);
}

class SmallViewsTest : public ::testing::Test
{
protected:
    // GoogleTest runs this after a failed ASSERT or a skip too, so a test that ends early cannot
    // pass its layout or dark look on to the next one.
    void TearDown() override
    {
        Configuration::set(Keys::GraphLayout, QVariant());
        AppControllerLink::setUiIsDarkMode(false);
    }
};
} // namespace

TEST_F(SmallViewsTest, DividersDrawTheirLines)
{
    // Vertical: only in the grid layout, half of the 1-point line inside the left edge.
    KTVerticalDivider vertical;
    vertical.resize(6, 20);
    // The setting changes between two renders of the same widget, so it has to take effect on an
    // existing divider and not just on a newly made one.
    Configuration::set(Keys::GraphLayout, 0);
    EXPECT_EQ(WidgetRenderSupport::render(vertical).pixelColor(0, 10).alpha(), 0);
    Configuration::set(Keys::GraphLayout, 1);
    QImage image = WidgetRenderSupport::render(vertical);
    // A 1-point line centred on x = 0 spans -0.5 to 0.5: column 0 is half covered, so its alpha is
    // above 0, and column 1 is not touched.
    EXPECT_GT(image.pixelColor(0, 10).alpha(), 0);
    EXPECT_EQ(image.pixelColor(1, 10).alpha(), 0);

    // Horizontal: a 2-point view shows a 1-point line at its bottom.
    KTHorizontalDivider horizontal;
    horizontal.resize(30, 2);
    image = WidgetRenderSupport::render(horizontal);
    // In model coordinates y = 1 is the upper of the two rows and y = 0 the lower, so the line may
    // fill the lower row only.
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 10, 1).alpha(), 0);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 10, 0).alpha(), ViewPalette::toQColor(Configuration::quaternaryLabelColor()).alpha());

    // DividerView: its colour shows only after a redraw; setting it marks nothing.
    DividerView bar;
    bar.resize(10, 4);
    EXPECT_EQ(bar.color(), ViewPalette::secondaryLabelColor());
    bar.setColor(QColor(200, 10, 10));
    EXPECT_EQ(WidgetRenderSupport::render(bar).pixelColor(5, 2), QColor(200, 10, 10));
}

TEST_F(SmallViewsTest, MaterialCornersFollowTheTangentArcRule)
{
    MaterialBackgroundView view;
    view.resize(100, 40);
    EXPECT_EQ(view.backgroundMaterial(), 21);
    EXPECT_FALSE(view.hasMask());
    EXPECT_FALSE(view.topDividerBar());

    // Only the bottom radii: rounded bottom corners, square top ones, after the layout pass only.
    view.setBottomLeftCornerRadius(7);
    view.setBottomRightCornerRadius(7);
    // The setters alone build no mask; layout() does. Code that changes a radius needs a layout
    // pass before the shape follows.
    EXPECT_FALSE(view.hasMask());
    view.layout();
    ASSERT_TRUE(view.hasMask());
    const QPainterPath mask = view.maskPath();
    struct Probe {
        QPointF point;
        bool inside;
    };
    // The points use y upwards, so 39.5 is near the top. The bottom-left arc has its centre at (7,
    // 7) and radius 7: (0.6, 0.6) is about 9.05 away and falls outside, (2.1, 2.1) is about 6.93
    // away and stays inside.
    const Probe probes[] = {
        {{0.5, 39.5}, true},    // top-left corner: square
        {{99.5, 39.5}, true},   // top-right: square
        {{0.6, 0.6}, false},    // bottom-left: cut by the arc
        {{99.4, 0.6}, false},   // bottom-right
        {{2.1, 2.1}, true},     // inside the arc (distance from its centre < 7)
        {{50, 0.2}, true},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(mask.contains(p.point), p.inside) << p.point.x() << "," << p.point.y();
    const QImage image = WidgetRenderSupport::render(view);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 0, 0).alpha(), 0);
    EXPECT_GT(WidgetRenderSupport::modelPixel(image, 0, 39).alpha(), 200);
    WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 3), QStringLiteral("material-background"));

    // Back to square after the next layout.
    view.setBottomLeftCornerRadius(0);
    view.setBottomRightCornerRadius(0);
    view.layout();
    EXPECT_FALSE(view.hasMask());

    // The tangent points lie one radius from each corner, unlimited by the side.
    const QPainterPath big = MaterialBackgroundView::cornerPath(QRectF(0, 0, 100, 40), 30, 0, 0, 0);
    // The outline starts in the middle of the top edge, at (50, 40), and runs left towards the
    // top-left corner.
    EXPECT_EQ(big.elementAt(0).x, 50);
    EXPECT_EQ(big.elementAt(0).y, 40);
    EXPECT_DOUBLE_EQ(big.elementAt(1).x, 30); // the line to the first tangent point
    EXPECT_DOUBLE_EQ(big.elementAt(1).y, 40);
    // Element 0 is the move, 1 the line, 2 and 3 the curve's control points and 4 its end. With
    // radius 30 on a side of 40 the end is at y = 40 - 30 = 10; a radius limited to half the
    // height would give 20.
    EXPECT_DOUBLE_EQ(big.elementAt(4).x, 0); // the arc's end: 30 below the corner
    EXPECT_DOUBLE_EQ(big.elementAt(4).y, 10);
    EXPECT_TRUE(MaterialBackgroundView::cornerPath(QRectF(), 5, 5, 5, 5).isEmpty());
    // A negative radius counts as 0.
    EXPECT_EQ(MaterialBackgroundView::cornerPath(QRectF(0, 0, 10, 10), -3, 0, 0, 0).boundingRect(), QRectF(0, 0, 10, 10));
}

TEST_F(SmallViewsTest, MaterialHairlineAndDragging)
{
    MaterialBackgroundView view;
    view.resize(60, 20);
    QImage image = WidgetRenderSupport::render(view);
    // Row 19 is the top row of the 20-point view. Its colour without the bar is the reference for
    // both checks below: the bar must change row 19 and leave row 17 alone.
    const QColor plain = WidgetRenderSupport::modelPixel(image, 30, 19);
    view.setTopDividerBar(true);
    image = WidgetRenderSupport::render(view);
    EXPECT_NE(WidgetRenderSupport::modelPixel(image, 30, 19), plain);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(image, 30, 17), plain);

    // Without mouseCanMoveWindow presses and drags move nothing.
    QWidget window;
    window.setGeometry(200, 300, 120, 80);
    // The window owns the panel and deletes it when it goes out of scope.
    auto *panel = new MaterialBackgroundView(&window);
    panel->setGeometry(0, 0, 120, 30);
    const QPoint before = window.pos();
    press(*panel, QEvent::MouseButtonPress, QPointF(10, 10));
    press(*panel, QEvent::MouseMove, QPointF(40, 30));
    EXPECT_EQ(window.pos(), before);
    panel->setMouseCanMoveWindow(true);
    press(*panel, QEvent::MouseButtonPress, QPointF(10, 10));
    // The press stores the cursor's offset from the top-left of the window frame, in global
    // coordinates. A move can then place the window at the cursor minus this offset.
    EXPECT_EQ(panel->initialLocation(), QPointF(panel->mapToGlobal(QPointF(10, 10)) - QPointF(window.frameGeometry().topLeft())));
    press(*panel, QEvent::MouseMove, QPointF(40, 30));
    // The cursor went from (10, 10) to (40, 30) inside the panel, so the window follows by (30,
    // 20).
    EXPECT_EQ(window.pos() - before, QPoint(30, 20));
}

TEST_F(SmallViewsTest, LabelFieldShiftsWithTheFocus)
{
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *field = new VQLabelTextField(&window);
    // This is the position while editing; without the focus the field rests 2 to the right and 3
    // down, at (52, 53).
    field->move(50, 50);
    window.show();
    other->setFocus();
    field->shiftPosition(); // another widget has the focus
    EXPECT_EQ(field->pos(), QPoint(52, 53));
    EXPECT_FALSE(field->showsEditingLook());
    // A widget gets the keyboard focus only in an active window, and activation may arrive as an
    // event, so the queue is processed before hasFocus() is asked.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
    if (!field->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    EXPECT_TRUE(field->showsEditingLook());
    EXPECT_EQ(field->pos(), QPoint(50, 50)); // shifted up and left while editing
    // Ending the edit must undo the shift exactly. If the two offsets differed, the field would
    // drift a little with every edit.
    field->endEditing(other);
    EXPECT_FALSE(field->showsEditingLook());
    EXPECT_EQ(field->pos(), QPoint(52, 53));
}

TEST_F(SmallViewsTest, ImageViewsSplittersAndBackgrounds)
{
    // The symbols are registered before any view below looks up an image by name.
    ShippedSymbols::registerAll();
    EXPECT_TRUE(SymbolCatalog::isKnown(QStringLiteral("line.3.horizontal")));

    DragGripView grip;
    grip.setImageName(QStringLiteral("line.3.horizontal"));
    grip.awakeFromNib();
    EXPECT_FALSE(grip.pixmap().isNull());
    EXPECT_EQ(grip.cursor().shape(), Qt::OpenHandCursor);
    // A name that is not found must clear the pixmap, not leave the previous image in place.
    grip.setImageName(QStringLiteral("no.such.symbol"));
    grip.awakeFromNib();
    EXPECT_TRUE(grip.pixmap().isNull());

    // Coloured once, at loading, in the icon foreground colour of the look.
    AppControllerLink::setUiIsDarkMode(true);
    TemplateImageView icon;
    icon.setImageName(QStringLiteral("lock"));
    icon.awakeFromNib();
    const QImage shape = icon.pixmap().toImage();
    ASSERT_FALSE(shape.isNull());
    EXPECT_EQ(shape.size(), QSize(16, 16));
    // Going through rgb() drops the alpha, so the comparison is about the colour alone and a
    // partly covered pixel does not fail it.
    EXPECT_EQ(QColor(shape.pixelColor(8, 11).rgb()), QColor(Qt::white));
    AppControllerLink::setUiIsDarkMode(false);
    EXPECT_EQ(QColor(icon.pixmap().toImage().pixelColor(8, 11).rgb()), QColor(Qt::white));

    VQHiddenSplitterSplitView split;
    EXPECT_EQ(split.dividerThickness(), 0);

    // The checkerboard: 2 × 2 squares, grey 0.9 at (0, 0) and (2, 2), white at (0, 2) and (2, 0).
    DragGripBackgroundView checker;
    checker.resize(8, 8);
    const QImage board = WidgetRenderSupport::render(checker);
    const QColor grey = WidgetRenderSupport::modelPixel(board, 0, 0);
    const QColor white = WidgetRenderSupport::modelPixel(board, 2, 0);
    // Colour channels are rounded when stored in an image, so the fractions are compared with a
    // tolerance.
    EXPECT_NEAR(grey.alphaF(), 0.6, 0.01);
    EXPECT_NEAR(grey.redF(), 0.9, 0.01);
    EXPECT_NEAR(white.redF(), 1.0, 0.01);
    // A pixel's square is its coordinates halved and rounded down; an even sum is grey, an odd one
    // white. (3, 3) is in square (1, 1), (1, 2) in (0, 1) and (4, 0) in (2, 0).
    EXPECT_EQ(WidgetRenderSupport::modelPixel(board, 3, 3), grey);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(board, 1, 2), white);
    EXPECT_EQ(WidgetRenderSupport::modelPixel(board, 4, 0), grey);

    WindowBackgroundColorView filled;
    filled.resize(4, 4);
    EXPECT_EQ(WidgetRenderSupport::render(filled).pixelColor(3, 3), ViewPalette::windowBackgroundColor());

    // The spark graph's backdrop: greys by appearance, the same faint border.
    for (bool dark : {false, true}) {
        const KTSparkGraphBackground::Look look = KTSparkGraphBackground::lookFor(dark);
        // A wrong count ends the test here, before the stops are read by index.
        ASSERT_EQ(look.gradient.size(), 3);
        EXPECT_NEAR(look.gradient[0].second.redF(), dark ? 0.6 : 0.9, 1e-3);
        EXPECT_NEAR(look.gradient[0].second.alphaF(), 0.4, 1e-3);
        EXPECT_NEAR(look.gradient[1].second.redF(), dark ? 0.4 : 0.7, 1e-3);
        EXPECT_NEAR(look.gradient[1].second.alphaF(), 0.2, 1e-3);
        EXPECT_EQ(look.gradient[2].second.alpha(), 0);
        EXPECT_NEAR(look.border.alphaF(), 0.2, 1e-3);
    }
}

TEST_F(SmallViewsTest, HyperlinkFieldOpensOnlyValidAddresses)
{
    HyperlinkTextField field;
    field.setText(QStringLiteral("Support"));
    field.awakeFromNib();
    EXPECT_TRUE(field.font().underline());
    EXPECT_EQ(field.palette().color(QPalette::WindowText), ViewPalette::toQColor(Configuration::linkTextColor()));
    QList<QUrl> opened;
    // The opener only records the URL, so the test can count what a click would open.
    field.setOpener([&](const QUrl &url) { opened.append(url); return true; });
    // The empty string and the text with spaces must be ignored. A press alone is enough to open
    // the valid one; no release is sent.
    for (const QString &href : {QString(), QStringLiteral("not a url"), QStringLiteral("https://example.invalid/support")}) {
        field.setHref(href);
        press(field, QEvent::MouseButtonPress, QPointF(2, 2));
    }
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.invalid/support")));
}

TEST_F(SmallViewsTest, HaloButtonDrawsItsRingOnlyWhenOn)
{
    HaloPushButton button;
    button.resize(30, 30);
    button.setCheckable(true);
    button.setHaloThickness(4);
    button.setCornerRadius(6);
    // The rectangle is inset by half the thickness, 4 / 2 = 2, on each side, so a 4-point stroke
    // along it reaches the button's edge without being clipped.
    EXPECT_EQ(button.haloRect(), QRectF(2, 2, 26, 26));
    const QColor link = ViewPalette::toQColor(Configuration::linkTextColor());
    QImage image = WidgetRenderSupport::render(button);
    // Taken before the button is checked, to show later that the link colour comes from the ring
    // and not from the normal edge.
    const QColor offEdge = image.pixelColor(15, 1);
    button.setChecked(true);
    image = WidgetRenderSupport::render(button);
    EXPECT_TRUE(WidgetRenderSupport::near(image.pixelColor(15, 1), link, 4));
    EXPECT_TRUE(WidgetRenderSupport::near(image.pixelColor(1, 15), link, 4));
    EXPECT_FALSE(WidgetRenderSupport::near(offEdge, link, 4));
    WidgetRenderSupport::saveArtefact(image.scaled(image.size() * 4), QStringLiteral("halo-button"));

    button.setHorizontalImagePadding(5);
    button.setVerticalImagePadding(3);
    // The padding applies on both sides: 30 - 2 × 5 = 20 wide and 30 - 2 × 3 = 24 high.
    EXPECT_EQ(button.contentRect(), QRect(5, 3, 20, 24));

    // Action counts per click: made in code (mouse up + after tracking) and from an interface file (down too).
    for (bool fromFile : {false, true}) {
        std::unique_ptr<HaloPushButton> b(fromFile ? HaloPushButton::fromInterfaceFile() : new HaloPushButton());
        b->resize(30, 30);
        int actions = 0;
        QObject::connect(b.get(), &HaloPushButton::action, [&] { ++actions; });
        press(*b, QEvent::MouseButtonPress, QPointF(10, 10));
        EXPECT_TRUE(b->isMouseDown());
        press(*b, QEvent::MouseButtonRelease, QPointF(10, 10));
        EXPECT_FALSE(b->isMouseDown());
        EXPECT_EQ(actions, fromFile ? 3 : 2);
    }
}
