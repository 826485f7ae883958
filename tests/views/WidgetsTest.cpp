/*
 * Checks a set of small widgets one by one, mostly by calling their hover methods or sending them
 * mouse events directly and reading the state afterwards. Placement and focus rules are tried
 * through static functions that take plain values, which needs no real screen or focus. Two tests
 * change settings that reach beyond one widget, the URL opener and the default animation duration;
 * the opener is put back at the end of its test.
 */
#include "DWBlurredView.h"
#include "DraggableBackgroundView.h"
#include "ElidingLabel.h"
#include "FocusRingScrollView.h"
#include "HoverButton.h"
#include "HoverImageView.h"
#include "MouseDownTextField.h"
#include "VQHelpButton.h"
#include "ViewAnimator.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <gtest/gtest.h>

// A name too long for its box is cut with "…" and put whole at the head of
// the tool tip; given room again it shows whole and the program's own tip
// comes back. A text set through a QLabel pointer counts as the whole text.
TEST(Widgets, ElidingLabelCutsWithTheWholeTextAsItsTip)
{
    QWidget window;
    auto *label = new ElidingLabel(&window);
    const QString name = QStringLiteral("Journey Router of the Second Floor");
    label->setText(name);
    label->setToolTip(QStringLiteral("IP address: 10.0.0.1"));
    // Widths are derived from the label's own font, so the cases hold whatever font the machine
    // supplies.
    const int whole = QFontMetrics(label->font()).horizontalAdvance(name);
    EXPECT_GE(label->sizeHint().width(), whole) << "asks for the whole text";
    window.show();
    const struct {
        int width;
        bool cut;
    } cases[] = {{whole / 2, true}, {whole + 4, false}, {40, true}, {whole * 2, false}};
    // The one label goes through all widths in turn, cut and whole alternating, so each step also
    // tests the return from the state before it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        label->setGeometry(0, 0, c.width, 20);
        // Delivers pending layout and paint events before the label is read.
        QApplication::processEvents();
        EXPECT_EQ(label->isElided(), c.cut);
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), c.width);
        EXPECT_EQ(label->fullText(), name);
        if (c.cut) {
            EXPECT_TRUE(label->text().endsWith(QStringLiteral("…"))) << label->text().toStdString();
            EXPECT_EQ(label->toolTip(), name + QStringLiteral("\nIP address: 10.0.0.1"));
        } else {
            EXPECT_EQ(label->text(), name);
            EXPECT_EQ(label->toolTip(), QStringLiteral("IP address: 10.0.0.1"));
        }
    }
    // QLabel::setText is not virtual, so this call passes by ElidingLabel's own setter. The label
    // has to notice the new text by itself.
    static_cast<QLabel *>(label)->setText(QStringLiteral("Internet"));
    label->setGeometry(0, 0, 200, 20);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("Internet"));
    EXPECT_EQ(label->fullText(), QStringLiteral("Internet"));
}

TEST(Widgets, HoverButtonBrightensOnlyATitle)
{
    HoverButton plain;
    plain.mouseEntered();
    EXPECT_FALSE(plain.titleColor().isValid()); // no title: no change
    HoverButton titled;
    titled.setText(QStringLiteral("Reset"));
    titled.mouseEntered();
    EXPECT_EQ(titled.titleColor(), ViewPalette::iconForegroundColor());
    // The title falls back to the dimmed colour without any mouse event, and the tracking flag is
    // cleared with it.
    titled.forceMouseExit();
    EXPECT_FALSE(titled.mouseInTrackingRect());
    EXPECT_EQ(titled.titleColor(), ViewPalette::iconForegroundDimmedColor());
    titled.setImageNamed(QStringLiteral("clock"));
    EXPECT_EQ(titled.imageName(), QStringLiteral("clock"));
}

TEST(Widgets, DraggingStopsBelowTheTopOfTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QPoint mouse;
        int frameHeight, viewHeight;
        QPoint expected;
    };
    // The origin is the mouse position minus the grab point (10, 10), with y growing downward. Its
    // upper limit is viewHeight - frameHeight: 0 for equal heights, and 200 - 228 = -28 with a
    // title bar. In the last row -50 - 10 = -60 is therefore held at -28.
    const Case cases[] = {
        {{500, 300}, 200, 200, {490, 290}},  // free
        {{500, 5}, 200, 200, {490, 0}},      // a view filling its window meets the top edge
        {{-300, 5}, 228, 200, {-310, -5}},   // a title bar may rise above; x is not limited
        {{-300, -50}, 228, 200, {-310, -28}}, // ... up to its own height
    };
    for (const Case &c : cases)
        EXPECT_EQ(DraggableBackgroundView::constrainedOrigin(c.mouse, QPoint(10, 10), c.frameHeight, c.viewHeight, screen),
                  c.expected);
    // Without the flag clicks and drags are taken and nothing moves.
    QWidget window;
    window.move(100, 100);
    auto *view = new DraggableBackgroundView(&window);
    view->resize(50, 50);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 105), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(press.isAccepted());
    // The global position is 45 pixels from the press in both directions, so a window that
    // followed the drag would clearly leave (100, 100).
    QMouseEvent drag(QEvent::MouseMove, QPointF(50, 50), QPointF(150, 150), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drag);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

TEST(Widgets, BlurredViewKeepsItsFillWhenGivenNone)
{
    DWBlurredView view;
    view.resize(100, 40);
    EXPECT_EQ(view.tintColor(), QColor::fromRgbF(1, 1, 1, 0.3f));
    EXPECT_FLOAT_EQ(view.blurRadius(), 20.0f);
    view.setTintColor(QColor(Qt::blue));
    // An empty colour must leave the blue in place, not bring back the default tint.
    view.setTintColor(std::nullopt);
    // White underneath makes the uncovered rounded corner stand out from the blue fill.
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(0, 39), QColor(Qt::white)); // rounded bottom corner
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue));   // square top corner
    view.setBlurRadiusNumber(5);
    EXPECT_FLOAT_EQ(view.blurRadius(), 5.0f);
}

TEST(Widgets, HelpButtonOpensOnlyWebAddresses)
{
    QList<QUrl> opened;
    // Captures the addresses instead of starting a browser. The lambda refers to a local list, so
    // it must be removed before this test returns.
    VQHelpButton::setUrlOpenerForTesting([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Only http and https get through; an empty address, a file URL and plain words open nothing.
    const std::pair<QString, bool> cases[] = {{QString(), false},
                                              {QStringLiteral("https://example.invalid/help"), true},
                                              {QStringLiteral("http://example.invalid/"), true},
                                              {QStringLiteral("file:///etc/passwd"), false},
                                              {QStringLiteral("not an address"), false}};
    for (const auto &[url, opens] : cases) {
        opened.clear();
        VQHelpButton button;
        button.setUrl(url);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << url.toStdString();
        // The button must not stay pressed, although no release event is sent.
        EXPECT_FALSE(button.isDown());
    }
    VQHelpButton::setUrlOpenerForTesting({});
}

TEST(Widgets, FocusRingOnlyInTheKeyWindow)
{
    QWidget window;
    auto *scroll = new FocusRingScrollView(&window);
    auto *inner = new QWidget;
    scroll->setWidget(inner);
    QWidget outside(&window);
    // The ring needs both a key window and focus on the scroll view or something inside it. A
    // sibling in the same window or no focus at all gives none.
    EXPECT_TRUE(FocusRingScrollView::shouldDrawFocusRing(true, scroll, inner));
    EXPECT_TRUE(FocusRingScrollView::shouldDrawFocusRing(true, scroll, scroll));
    EXPECT_FALSE(FocusRingScrollView::shouldDrawFocusRing(false, scroll, inner));
    EXPECT_FALSE(FocusRingScrollView::shouldDrawFocusRing(true, scroll, &outside));
    EXPECT_FALSE(FocusRingScrollView::shouldDrawFocusRing(true, scroll, nullptr));
}

TEST(Widgets, HoverImageFadesAndTextFieldReportsClicks)
{
    // With no duration the fade reaches its end value at once, so alpha can be read straight after
    // each call.
    ViewAnimator::setDefaultDuration(0);
    HoverImageView image;
    image.mouseEntered();
    EXPECT_DOUBLE_EQ(ViewAnimator::alpha(&image), 0.0);
    image.mouseExited();
    EXPECT_DOUBLE_EQ(ViewAnimator::alpha(&image), 1.0);

    MouseDownTextField field;
    field.setText(QStringLiteral("Router"));
    int clicks = 0;
    QObject::connect(&field, &MouseDownTextField::textfieldMouseDown, [&](QMouseEvent *, MouseDownTextField *sender) {
        // The signal hands over the field itself, so one handler can serve several fields.
        EXPECT_EQ(sender, &field);
        ++clicks;
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &press);
    EXPECT_EQ(clicks, 1);
    // A click is reported without selecting the text.
    EXPECT_FALSE(field.hasSelectedText());
}
