/*
 * Checks that a KTColor survives archiving unchanged and that its hex text is built from clamped,
 * rounded components.
 */
#include "KTColor.h"

#include <gtest/gtest.h>

TEST(KTColor, ArchivesAndHexTexts)
{
    const KTColor c = KTColor::rgb(0.0, 0.329, 0.671);
    const auto back = KTColor::unarchive(c.archive());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
    QString error;
    EXPECT_FALSE(KTColor::unarchive(QByteArray("random bytes"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    EXPECT_EQ(KTColor::rgb(1, 0, 0).hexString(), QStringLiteral("#FF0000"));
    // 0.5 * 255 is 127.5, which has to round up to 128, hex 80.
    EXPECT_EQ(KTColor::grey(0.5).hexString(), QStringLiteral("#808080"));
    KTColor noRgb;
    noRgb.hasRgbForm = false;
    EXPECT_EQ(noRgb.hexString(), QStringLiteral("FFFFFF"));
}

TEST(KTColor, HexTextHoldsComponentsToTheirRange)
{
    EXPECT_EQ(KTColor::rgb(1.2, -0.1, 0.5).hexString(), QStringLiteral("#FF0080"));
    // Alpha is 0 here, yet the text shows only the three colour components.
    EXPECT_EQ(KTColor::rgb(0.0, 0.0, 1.0, 0.0).hexString(), QStringLiteral("#0000FF"));
}
