/*
 * Checks the colour, icon, path and widget helpers of DrawingAdditions, along with the brightness
 * change in ColorAdditions. Colours are converted to HSV and compared there, since the helpers are
 * specified by hue and brightness. Tinted icons are compared pixel by pixel with a separate
 * rendering of the same SVG, which shows that the tint changes colour but not shape. The widget
 * test reads the text description line by line and saves a snapshot to disk, then loads it again.
 */
#include "ColorAdditions.h"
#include "DrawingAdditions.h"
#include "WidgetRenderSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {
// Returns the V of HSV, which is the largest of the three colour components: (0.5, 0.25, 0.1)
// gives 0.5.
double brightnessOf(const KTColor &c)
{
    float h, s, v, a;
    QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)).getHsvF(&h, &s, &v, &a);
    return v;
}
} // namespace

TEST(DrawingAdditions, BrightnessAndContrast)
{
    struct Case {
        double amount;
        double brightness;
    };
    const KTColor base = KTColor::rgb(0.5, 0.25, 0.1, 0.7); // brightness 0.5
    // The amount is added to the brightness and the sum is held to 0..1: 0.5 + 0.3 = 0.8, 0.5 +
    // 1.3 stops at 1, and 0.5 − 0.7 stops at 0.
    for (const Case c : {Case{0.3, 0.8}, Case{1.3, 1.0}, Case{-0.7, 0.0}}) {
        const KTColor adjusted = ColorAdditions::colorByAdjustingBrightness(base, c.amount);
        EXPECT_NEAR(brightnessOf(adjusted), c.brightness, 1e-3) << c.amount;
        EXPECT_NEAR(adjusted.alpha, 0.7, 1e-3);
        // Black has no ratio to check, and dividing by its red of 0 would be meaningless.
        if (c.brightness > 0) { // hue and saturation kept: the components keep their ratios
            EXPECT_NEAR(adjusted.green / adjusted.red, 0.5, 1e-2) << c.amount;
        }
    }
    // Contrasting: hue a − h, brightness towards the middle by a/2.
    const KTColor dark = KTColor::rgb(0.2, 0.1, 0.1); // hue 0, brightness 0.2
    // Hue becomes 0.5 − 0 = 0.5. Brightness 0.2 lies below the middle, so it rises by 0.5 / 2 to
    // 0.45.
    const KTColor contrast = DrawingAdditions::contrastingColor(dark, 0.5);
    float h, s, v, a;
    QColor::fromRgbF(float(contrast.red), float(contrast.green), float(contrast.blue)).getHsvF(&h, &s, &v, &a);
    EXPECT_NEAR(h, 0.5, 1e-2);
    EXPECT_NEAR(v, 0.45, 1e-2);
    // Brightness 0.9 lies above the middle, so it falls. With the amount held to 1 it drops by 0.5
    // to 0.4; an unlimited 4.0 would take it below zero.
    const KTColor light = DrawingAdditions::contrastingColor(KTColor::rgb(0.9, 0.45, 0.45), 4.0); // amount held to 1
    QColor::fromRgbF(float(light.red), float(light.green), float(light.blue)).getHsvF(&h, &s, &v, &a);
    EXPECT_NEAR(v, 0.4, 1e-2);
    // Hue is a circle, so rounding may land on either end of the range.
    EXPECT_TRUE(h < 0.01 || h > 0.99) << h; // hue 1 − 0 = 1, the same hue as 0
}

TEST(DrawingAdditions, TintsFillTheShapeAtDrawTime)
{
    const QIcon icon(QStringLiteral(":/symbols/lock.svg"));
    ASSERT_FALSE(icon.isNull());
    const QIcon tinted = DrawingAdditions::tint(icon, QColor(255, 0, 0));
    // At twice the resolution the fill is made at 32 × 32 pixels from the scalable source.
    const QPixmap twice = tinted.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(twice.size(), QSize(32, 32));
    QImage sharp = twice.toImage();
    QImage reference(32, 32, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    QPainter painter(&reference);
    QSvgRenderer(QStringLiteral(":/symbols/lock.svg")).render(&painter);
    // The painter must be finished before the reference pixels are read.
    painter.end();
    int covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor expected = reference.pixelColor(x, y);
            const QColor actual = sharp.pixelColor(x, y);
            // Alpha carries the shape. A small difference is allowed because the two images are
            // rendered along separate routes.
            ASSERT_NEAR(actual.alpha(), expected.alpha(), 2) << x << "," << y;
            if (actual.alpha() > 0) {
                ++covered;
                // Exact equality holds even on soft edges: with pure red, the premultiplied red
                // equals alpha, so it converts back to 255.
                ASSERT_EQ(actual.red(), 255);
                ASSERT_EQ(actual.green(), 0);
            }
        }
    // Without this, two blank images would pass the loop above.
    EXPECT_GT(covered, 100);
    EXPECT_TRUE(DrawingAdditions::tint(QIcon(), Qt::red).isNull());

    QImage square(4, 4, QImage::Format_ARGB32_Premultiplied);
    square.fill(QColor(0, 0, 255, 128));
    // The source is blue at about half opacity. The tint replaces the colour and keeps the alpha
    // of 128, while an empty colour leaves the pixels as they were.
    const QImage blue = DrawingAdditions::imageTintedWithColor(square, QColor(0, 255, 0));
    EXPECT_EQ(blue.pixelColor(1, 1).green(), 255);
    EXPECT_NEAR(blue.pixelColor(1, 1).alpha(), 128, 1);
    EXPECT_EQ(DrawingAdditions::imageTintedWithColor(square, std::nullopt).pixelColor(1, 1), square.pixelColor(1, 1));
}

TEST(DrawingAdditions, PathCopiesStayOpen)
{
    QPainterPath line;
    line.moveTo(1, 2);
    line.lineTo(5, 6);
    const QPainterPath copy = DrawingAdditions::cgPath(line);
    // One move and one line. A copy that closed the subpath would have a third element, as
    // PathAdditions::quartzPath does in the extension tests.
    ASSERT_EQ(copy.elementCount(), 2);
    EXPECT_EQ(QPointF(copy.elementAt(1).x, copy.elementAt(1).y), QPointF(5, 6));
    EXPECT_TRUE(DrawingAdditions::cgPath(QPainterPath()).isEmpty());
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 2, 2));
    EXPECT_EQ(DrawingAdditions::cgPath(circle), circle);
}

TEST(DrawingAdditions, ViewSnapshotsAndDescriptions)
{
    // Declared on the stack before its children, which it owns and deletes.
    QWidget root;
    root.resize(40, 20);
    auto *ok = new QPushButton(QStringLiteral("OK"), &root);
    new QWidget(&root);
    const QString description = DrawingAdditions::hierarchicalDescriptionOfView(&root, 0);
    const QStringList lines = description.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4); // a leading line break, then three lines
    EXPECT_TRUE(lines[0].isEmpty());
    // Each level of depth adds one tab, so the root at depth 0 has one tab and its children have
    // two. Children follow in the order they were created.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\t<QWidget: 0x")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("> (2 subviews)")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("\t\t<QPushButton: 0x%1> \"OK\" (0 subviews)").arg(quintptr(ok), 0, 16)));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\t\t<QWidget: ")));

    const QString dir = WidgetRenderSupport::saveArtefact(QImage(1, 1, QImage::Format_ARGB32), QStringLiteral("probe"));
    // The string in dir is handled as the path of the saved probe image: its parent directory
    // receives the snapshot, and the probe itself is removed at the end.
    const QString path = QFileInfo(dir).dir().filePath(QStringLiteral("snapshot.png"));
    EXPECT_TRUE(DrawingAdditions::saveAsImage(&root, path, "png"));
    EXPECT_EQ(QImage(path).size(), QSize(40, 20));
    // A directory that cannot be written to is reported through the return value.
    EXPECT_FALSE(DrawingAdditions::saveAsImage(&root, QStringLiteral("/nonexistent-dir/x.png"), "png"));
    QFile::remove(QFileInfo(dir).filePath());
}
