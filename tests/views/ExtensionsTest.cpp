/*
 * Exercises small helpers for dates, strings, images, views, colours and paths, one test for each
 * behaviour. The text and image tests measure with real fonts or scan rendered pixels, so they use
 * margins and thresholds instead of exact pictures. Much of the checking concerns the edges: empty
 * input, sizes that ask for the default, text that cannot fit, and colours or paths that have no
 * converted form. Apart from one configuration value set in the view test, the tests share no
 * state.
 */
#include "ColorAdditions.h"
#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "DateAdditions.h"
#include "ImageAdditions.h"
#include "PathAdditions.h"
#include "StringAdditions.h"
#include "ViewAdditions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

TEST(Extensions, DateBetweenIncludesTheStartOnly)
{
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    const QDateTime end = start.addDays(1);
    // The interval is half open, so a moment on the border of two adjacent periods belongs to the
    // later one only.
    const std::pair<QDateTime, bool> cases[] = {
        {start, true}, {end, false}, {start.addSecs(3600), true}, {start.addSecs(-1), false}};
    for (const auto &[date, expected] : cases)
        EXPECT_EQ(DateAdditions::isDateBetween(date, start, end), expected) << date.toString().toStdString();
}

TEST(Extensions, ContainsString)
{
    struct Case {
        const char *text, *search;
        Qt::CaseSensitivity sensitivity;
        bool expected;
    };
    // An empty search text is never found, even in an empty text. This differs from
    // QString::contains, which returns true for an empty string.
    const Case cases[] = {
        {"Router WAN", "WAN", Qt::CaseSensitive, true},   {"Router WAN", "wan", Qt::CaseSensitive, false},
        {"Router WAN", "wan", Qt::CaseInsensitive, true}, {"Router WAN", "", Qt::CaseSensitive, false},
        {"", "", Qt::CaseInsensitive, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StringAdditions::vqContainsString(QString::fromUtf8(c.text), QString::fromUtf8(c.search), c.sensitivity),
                  c.expected)
            << c.text << "/" << c.search;
}

TEST(Extensions, TruncationKeepsFittingTextAndEndsWithAnEllipsis)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("Connection quality");
    // One pixel to spare, so the text fits and must come back without an ellipsis.
    EXPECT_EQ(StringAdditions::stringByTruncatingToWidth(text, metrics.horizontalAdvance(text) + 1, font), text);
    // Room for the first four characters beside the ellipsis gives three and the ellipsis.
    const double width = metrics.horizontalAdvance(text.left(4)) + metrics.horizontalAdvance(QStringLiteral("\u2026")) + 0.1;
    EXPECT_EQ(StringAdditions::stringByTruncatingToWidth(text, width, font), text.left(3) + QStringLiteral("\u2026"));
    // Too narrow for anything still keeps one character.
    EXPECT_EQ(StringAdditions::stringByTruncatingToWidth(text, -5, font), text.left(1) + QStringLiteral("\u2026"));
}

TEST(Extensions, UuidText)
{
    const QString a = StringAdditions::stringWithUUID();
    // Upper-case hex without braces, unlike the text QUuid::toString gives by default. Code that
    // compares ids as plain strings depends on this form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a, StringAdditions::stringWithUUID());
}

TEST(Extensions, RotatedTextRunsUpwardAndLeavesTheTransform)
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Drawing at an angle needs a changed transform. Comparing it before and after shows that the
    // caller's painter is handed back as it was.
    const QTransform before = painter.transform();
    QFont font;
    font.setPixelSize(14);
    // The angle of 90 makes the text climb from (50, 90). Image y grows downwards, so the ink
    // should appear at rows smaller than 90.
    StringAdditions::drawAtPoint(painter, QStringLiteral("MMMMM"), QPointF(50, 90), 90, font, Qt::black);
    EXPECT_EQ(painter.transform(), before);
    painter.end();
    // Ink above the point in a narrow column to its left, none to its right.
    int above = 0, right = 0;
    // Only pixels darker than half count as ink, which ignores faint antialiasing. The left window
    // covers columns 31 to 49. The right one starts at 56, leaving a few pixels of slack around
    // the anchor.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (image.pixelColor(x, y).red() < 128) {
                if (y < 90 && x < 50 && x > 30)
                    ++above;
                if (x > 55)
                    ++right;
            }
    EXPECT_GT(above, 20);
    EXPECT_EQ(right, 0);
}

TEST(Extensions, TemplateImagesTakeTheColourAndTheSize)
{
    // A size of zero asks for the image's own size, here 16 × 16.
    const QImage own = ImageAdditions::templateImage(QStringLiteral("lock"), Qt::red, QSize(0, 0));
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own.size(), QSize(16, 16));
    const QImage sized = ImageAdditions::templateImage(QStringLiteral("lock"), Qt::red, QSize(32, 32));
    EXPECT_EQ(sized.size(), QSize(32, 32));
    bool sawRed = false, sawOther = false;
    for (int y = 0; y < sized.height(); ++y)
        for (int x = 0; x < sized.width(); ++x) {
            const QColor c = sized.pixelColor(x, y);
            // Partly transparent edge pixels are skipped because their colour may be rounded. The
            // conditional picks which of the two flags to set, so one opaque pixel of another
            // colour is enough to fail the test.
            if (c.alpha() == 255)
                (c.red() == 255 && c.green() == 0 && c.blue() == 0 ? sawRed : sawOther) = true;
        }
    // Guards against an image with no opaque pixels, which would leave sawOther false as well.
    EXPECT_TRUE(sawRed);
    EXPECT_FALSE(sawOther);
    EXPECT_TRUE(ImageAdditions::templateImage(QStringLiteral("no such image"), Qt::red, QSize()).isNull());
}

TEST(Extensions, ViewsListTheirSubviewsDepthFirst)
{
    QWidget root;
    // The list starts with the view itself, so a view without children gives one entry, not none.
    EXPECT_EQ(ViewAdditions::allSubviews(&root), QList<QWidget *>{&root});
    auto *a = new QWidget(&root);
    auto *a1 = new QWidget(a);
    auto *b = new QWidget(&root);
    // Depth first means a1 comes right after its parent a and before a's sibling b.
    EXPECT_EQ(ViewAdditions::allSubviews(&root), (QList<QWidget *>{&root, a, a1, b}));
    // No behind-window blending here: nothing is added.
    Configuration::set(Keys::EnableVibrancy, true);
    EXPECT_EQ(ViewAdditions::insertVibrancyView(&root, 0), nullptr);
    // Counts direct children only: a and b, as a1 belongs to a.
    EXPECT_EQ(root.children().size(), 2);
    root.resize(40, 30);
    // The image is measured in device pixels, so the logical size is scaled by the widget's pixel
    // ratio.
    EXPECT_EQ(ViewAdditions::imageWithSubviews(&root).size(), QSize(40, 30) * root.devicePixelRatioF());
}

TEST(Extensions, ColourConversions)
{
    const KTColor colour = KTColor::rgb(0.2, 0.4, 0.6, 0.5);
    const std::optional<QColor> device = ColorAdditions::bcCGColor(colour);
    ASSERT_TRUE(device);
    EXPECT_NEAR(device->alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(ColorAdditions::bcColorWithCGColor(device)->blue, 0.6, 1e-3);
    KTColor pattern;
    // A colour without an RGB form has nothing to convert, and the result is an empty optional.
    // The reverse conversion passes emptiness on in the same way.
    pattern.hasRgbForm = false;
    EXPECT_FALSE(ColorAdditions::bcCGColor(pattern));
    EXPECT_FALSE(ColorAdditions::bcColorWithCGColor(std::nullopt));
    // Brightness goes from 0.5 to 0.75, a factor of 1.5, so green goes from 0.25 to 0.375 with hue
    // and saturation unchanged.
    const KTColor brighter = ColorAdditions::colorByAdjustingBrightness(KTColor::rgb(0.5, 0.25, 0, 0.7), 0.25);
    EXPECT_NEAR(brighter.red, 0.75, 1e-2);
    EXPECT_NEAR(brighter.green, 0.375, 1e-2);
    EXPECT_NEAR(brighter.alpha, 0.7, 1e-3);
}

TEST(Extensions, PathCopiesCloseTheirLastSubpath)
{
    // An empty path gives no path at all, not an empty one.
    EXPECT_FALSE(PathAdditions::quartzPath(QPainterPath()));
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(10, 0);
    open.lineTo(10, 10);
    const QPainterPath closed = *PathAdditions::quartzPath(open);
    const auto last = closed.elementAt(closed.elementCount() - 1);
    EXPECT_EQ(QPointF(last.x, last.y), QPointF(0, 0));
    // Three elements become four: closing adds a line from (10, 10) back to the start at (0, 0).
    EXPECT_EQ(closed.elementCount(), open.elementCount() + 1);
}
