/*
 * Checks which colours a bandwidth target hands to its graph. They come from the configuration
 * record when it has them, from the defaults when it does not, and from the disabled text colour
 * while the target is in error. One target goes through these states in turn, so each step first
 * sets the record or the error flag it needs.
 */
#include "Configuration.h"
#include "MonitoredTarget.h"
#include "TargetKeys.h"

#include <gtest/gtest.h>

namespace {
// A bandwidth target whose error state the test sets.
class ColouredTarget : public MonitoredTarget
{
public:
    bool hasError() const override { return error; }
    bool error = false;
};

// Works on its own copy, so the colour passed in keeps its alpha.
KTColor withAlpha(KTColor c, double a)
{
    c.alpha = a;
    return c;
}
} // namespace

TEST(TargetGraphColors, BandwidthGraphsUseTheTargetsColoursDimmedInError)
{
    const auto target = MonitoredTarget::adopt(std::make_unique<ColouredTarget>());
    // The cast is valid because the object adopted above is a ColouredTarget; it gives access to
    // the error flag.
    auto &coloured = static_cast<ColouredTarget &>(*target);
    const KTColor down = KTColor::rgb(0.1, 0.2, 0.3);
    const KTColor up = KTColor::rgb(0.7, 0.6, 0.5);
    target->setConfiguration(ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeSnmp},
                                                          {TargetKeys::DownloadColor, down.archive()},
                                                          {TargetKeys::UploadColor, up.archive()}}));
    TargetGraphColors colors = target->graphColors(123, 456);
    EXPECT_EQ(colors.graphColor, down);
    EXPECT_EQ(colors.lineColor, up);
    EXPECT_EQ(colors.areaFillColor, down);
    EXPECT_EQ(colors.gradientScaleFactor, 1.0);
    // The three stops share the download colour and differ only in alpha, rising from 0.5 at the
    // start to 1.0 at position 0.9.
    const std::vector<std::pair<double, KTColor>> gradient = {
        {0.0, withAlpha(down, 0.5)}, {0.5, withAlpha(down, 0.8)}, {0.9, withAlpha(down, 1.0)}};
    EXPECT_EQ(colors.areaGradient, gradient);

    // An edit of the record in place is read at once.
    const KTColor edited = KTColor::rgb(0.9, 0.1, 0.4);
    target->configuration()->setValue(TargetKeys::DownloadColor, edited.archive());
    EXPECT_EQ(target->graphColors(0, 0).graphColor, edited);
    EXPECT_EQ(target->downloadColor(), edited);
    EXPECT_EQ(target->uploadColor(), up);
    // Puts the first colour back after the edit.
    target->configuration()->setValue(TargetKeys::DownloadColor, down.archive());

    // The stored colours are still in the record here, so the error state has to take precedence
    // over them.
    coloured.error = true;
    colors = target->graphColors(0, 0);
    EXPECT_EQ(colors.graphColor, Configuration::disabledControlTextColor());
    EXPECT_EQ(colors.lineColor, Configuration::disabledControlTextColor());

    // No stored colours: the default download and upload colours.
    coloured.error = false;
    target->setConfiguration(ConfigurationTarget::create({{TargetKeys::TargetType, TargetKeys::TypeLocal}}));
    colors = target->graphColors(0, 0);
    EXPECT_EQ(colors.graphColor, Configuration::defaultDownColor());
    EXPECT_EQ(colors.lineColor, Configuration::defaultUpColor());
    EXPECT_EQ(target->colorForValue(5000, 10000, 4000), Configuration::secondaryLabelColor());
}
