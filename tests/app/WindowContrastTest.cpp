// Every window the program opens, on every page of every stack it holds,
// drawn in the light look, then switched to the dark look while it is open,
// then back: every shown text reaches 4.5:1 against its background on the
// rendered pixels (icon-only buttons 3:1), and the window's own colours
// follow the look at once. The windows are the real ones, opened through the
// application controller as the user opens them. Each look's picture of each
// page is saved under build/test-artefacts as contrast-<window>-<look>-<page>.png.

#include "AttachedWindow.h"
#include "ConfigStatePopup.h"
#include "ConfigurationAssistantOpener.h"
#include "IndicatorRingStyle.h"
#include "InterfaceLook.h"
#include "KTCollectionViewController.h"
#include "KTGraphHorizScaleView.h"
#include "KTGraphToolbarView.h"
#include "KTGraphView.h"
#include "KTHistoryGraph.h"
#include "LayoutCheck.h"
#include "NotificationCenter.h"
#include "RealWindowsFixture.h"
#include "ShimmeringView.h"
#include "SnmpConfigurator.h"
#include "SnmpEnablerWindowController.h"
#include "TextContrast.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
std::string lines(const QStringList &problems) { return problems.join(QLatin1Char('\n')).toStdString(); }

bool paletteIsDark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

QString artefactsDir()
{
    QString dir = qEnvironmentVariable("CORVANE_ARTEFACTS_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(CORVANE_ARTEFACT_DEFAULT);
    QDir().mkpath(dir);
    return dir;
}

enum class Look { Light, Dark };
const char *lookName(Look look) { return look == Look::Dark ? "dark" : "light"; }
} // namespace

class WindowContrast;
struct ContrastCase
{
    const char *name;
    // Opens the window; answers it (null: it did not open).
    std::function<QWidget *(WindowContrast &)> open;
};
void PrintTo(const ContrastCase &c, std::ostream *out) { *out << c.name; }

class WindowContrast : public RealWindowsFixture, public ::testing::WithParamInterface<ContrastCase>
{
public:
    // The helpers the cases open windows with.
    QWidget *openMain()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        controller->toggleAttachedWindowAtPoint(QPointF(area.center().x(), area.top() + 1));
        return controller->attachedWindow();
    }
    KTCollectionViewController *mainView() const { return main; }
    AppController *app() const { return controller.get(); }

    // A window the test owns: no agent answers it, no helper runs.
    QWidget *openEnabler(SnmpEnablerWindowController::Flow flow)
    {
        SnmpConfigurator::Environment env;
        env.dropInDirectory = TestSupport::tempPath(QStringLiteral("dropin"));
        env.helperCommand = {QStringLiteral("/bin/false")};
        env.agentAnswers = [](const QString &, const QString &) { return false; };
        enabler = std::make_unique<SnmpEnablerWindowController>(flow, nullptr, std::make_unique<SnmpConfigurator>(env));
        silent.bind(QHostAddress::LocalHost, 0);
        enabler->setLocalAgentHost(QStringLiteral("127.0.0.1:%1").arg(silent.localPort()));
        enabler->show();
        return enabler.get();
    }

protected:
    void TearDown() override
    {
        enabler.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && !dynamic_cast<AttachedWindow *>(w))
                w->close();
        // The next test starts in the light look.
        if (controller && paletteIsDark())
            setLook(Look::Light);
        Configuration::set(Keys::InterfaceMode, QVariant());
        RealWindowsFixture::TearDown();
    }

    void startWithTargets()
    {
        Configuration::set(Keys::InterfaceMode, qint64(1));
        // A hidden target puts "1 hidden" in the main window's footer.
        QVariantMap hidden = target(3, 1);
        hidden.insert(Keys::HideAlways, true);
        RealWindowsFixture::startWithTargets({target(0, 1), target(1, 0), target(2, 1), hidden});
    }

    // The Appearance preference changed the way the preferences change it:
    // the setting, then the notification; the open windows take the look.
    void setLook(Look look)
    {
        Configuration::set(Keys::InterfaceMode, qint64(look == Look::Dark ? 2 : 1));
        NotificationCenter::defaultCenter().post(Keys::InterfaceModeChangedNotification);
        const bool dark = look == Look::Dark;
        const int lookChangeTimeoutMs = 3000;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return paletteIsDark() == dark; }, lookChangeTimeoutMs))
            << "the " << lookName(look) << " palette was not applied within " << lookChangeTimeoutMs << " ms";
        TestSupport::spin(50);
    }

    // The window's texts on every page: the toolbar's tabs as the user picks
    // them, then every page of every stack; a picture of each page.
    QStringList problemsOnEveryPage(QWidget *window, const QString &name, Look look)
    {
        QStringList out;
        int page = 0;
        const auto check = [&](const QString &where) {
            LayoutCheck::settle(window);
            window->grab().save(QStringLiteral("%1/contrast-%2-%3-%4.png")
                                    .arg(artefactsDir(), name, QLatin1String(lookName(look)))
                                    .arg(page++, 2, 10, QLatin1Char('0')));
            // A shimmer's light band crossing a link or a warning is a passing highlight.
            TextContrast::Options options;
            options.skip = [](const QWidget *w) {
                const auto *shimmer = qobject_cast<const ShimmeringView *>(w);
                return shimmer && shimmer->passRunning();
            };
            // The graphs' scale and date figures.
            options.painted = [](const QWidget *w) {
                QList<TextContrast::Options::PaintedText> texts;
                if (const auto *history = qobject_cast<const KTHistoryGraph *>(w))
                    for (const KTHistoryGraph::AxisText &label : history->axisTexts())
                        texts.append({label.rect.toAlignedRect(), label.text});
                if (const auto *scale = qobject_cast<const KTGraphHorizScaleView *>(w))
                    for (const auto &label : scale->labels()) // kept from the bottom edge up
                        texts.append({QRectF(label.rect.x(), scale->height() - label.rect.y() - label.rect.height(),
                                             label.rect.width(), label.rect.height())
                                          .toAlignedRect(),
                                      label.text});
                return texts;
            };
            for (const QString &problem : TextContrast::problems(window, options))
                out << QStringLiteral("%1 %2 %3: %4").arg(name, QLatin1String(lookName(look)), where, problem);
        };
        check(QStringLiteral("as opened"));
        for (QToolBar *bar : window->findChildren<QToolBar *>())
            for (QAction *action : bar->actions())
                if (action->isCheckable() && action->isEnabled()) {
                    action->trigger();
                    check(QStringLiteral("tab \"%1\"").arg(action->text()));
                }
        // Every page of every stack (a stacked widget's or a stacked
        // layout's, as the assistant's pages are), and on each page the
        // pages of the stacks it shows (the SNMP page's version forms).
        const std::function<void(QWidget *, int)> everyPage = [&](QWidget *within, int depth) {
            QList<QStackedLayout *> stacks;
            for (QStackedWidget *stack : within->findChildren<QStackedWidget *>())
                stacks.append(qobject_cast<QStackedLayout *>(stack->layout()));
            for (QStackedLayout *stack : within->findChildren<QStackedLayout *>())
                if (!qobject_cast<QStackedWidget *>(stack->parentWidget()) && stack->stackingMode() == QStackedLayout::StackOne)
                    stacks.append(stack);
            for (QStackedLayout *stack : std::as_const(stacks)) {
                if (!stack || !stack->parentWidget() || !stack->parentWidget()->isVisible() || stack->count() < 2)
                    continue;
                const int current = stack->currentIndex();
                for (int i = 0; i < stack->count(); ++i) {
                    stack->setCurrentIndex(i);
                    check(QStringLiteral("%1 page %2").arg(LayoutCheck::path(stack->parentWidget())).arg(i));
                    if (depth == 0 && stack->widget(i))
                        everyPage(stack->widget(i), 1);
                }
                stack->setCurrentIndex(current);
            }
        };
        everyPage(window, 0);
        out.removeDuplicates();
        return out;
    }

    // Light, dark while open, light again.
    QStringList problemsInEveryLook(QWidget *window, const QString &name)
    {
        QStringList out;
        for (const Look look : {Look::Light, Look::Dark, Look::Light}) {
            setLook(look);
            if (!window)
                return out << name + QStringLiteral(": the window closed on the change of look");
            out << problemsOnEveryPage(window, name, look);
        }
        return out;
    }

    // The window a call opened.
public:
    QWidget *newWindow(const std::function<void()> &open)
    {
        const QList<QWidget *> before = shownWindows();
        open();
        QWidget *found = nullptr;
        const int windowTimeoutMs = 3000;
        TestSupport::waitUntil(
            [&] {
                for (QWidget *w : shownWindows())
                    if (!before.contains(w))
                        found = w;
                return found != nullptr;
            },
            windowTimeoutMs);
        return found;
    }

private:
    std::unique_ptr<SnmpEnablerWindowController> enabler;
    QUdpSocket silent;
};

TEST_P(WindowContrast, EveryTextReadsInLightAndDarkAndFollowsTheLookAtOnce)
{
    startWithTargets();
    const ContrastCase &c = GetParam();
    QPointer<QWidget> window = c.open(*this);
    ASSERT_NE(window, nullptr) << c.name << " did not open";
    EXPECT_EQ(lines(problemsInEveryLook(window, QString::fromLatin1(c.name))), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryWindow, WindowContrast,
    ::testing::Values(
        ContrastCase{"main", [](WindowContrast &w) { return w.openMain(); }},
        ContrastCase{"preferences",
                     [](WindowContrast &w) {
                         return w.newWindow([&] { w.mainView()->showPreferencesPanel(nullptr, -1); });
                     }},
        ContrastCase{"history",
                     [](WindowContrast &w) {
                         return w.newWindow([&] { w.mainView()->showHistoryWindow(w.app()->monitoredTargets().at(0)); });
                     }},
        ContrastCase{"assistant",
                     [](WindowContrast &w) {
                         return w.newWindow([] { ConfigurationAssistantOpener::addTarget(); });
                     }},
        ContrastCase{"setup",
                     [](WindowContrast &w) {
                         return w.newWindow([&] { w.app()->firstTimeSetup(); });
                     }},
        ContrastCase{"about",
                     [](WindowContrast &w) {
                         return w.newWindow([&] { w.mainView()->showAboutPanel(); });
                     }},
        ContrastCase{"monitor-this-computer",
                     [](WindowContrast &w) {
                         return w.openEnabler(
                             SnmpEnablerWindowController::Flow::MonitorThisMac);
                     }},
        ContrastCase{"enabler",
                     [](WindowContrast &w) {
                         return w.openEnabler(SnmpEnablerWindowController::Flow::Enabler);
                     }},
        ContrastCase{"configured-popup",
                     [](WindowContrast &w) -> QWidget * {
                         w.app()->showConfigStatePopup(true);
                         return w.app()->configStatePopup();
                     }},
        ContrastCase{"not-configured-popup",
                     [](WindowContrast &w) -> QWidget * {
                         w.app()->showConfigStatePopup(false);
                         return w.app()->configStatePopup();
                     }}),
    [](const ::testing::TestParamInfo<ContrastCase> &info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

// Check boxes and radio buttons, off and on: in the dark look the indicator
// stands out from the window by at least 3:1 (the measure for a control's
// outline); in the light look it is drawn as Fusion draws it.
TEST(IndicatorContrast, ChecksAndRadiosStandOutOnADarkWindowAndLookAsFusionOnALightOne)
{
    // The indicator's pixels, drawn by a style on a palette.
    const auto indicator = [](QStyle *with, const QPalette &look, bool radio, bool on) {
        QWidget window;
        window.setStyle(with);
        window.setPalette(look);
        window.setAutoFillBackground(true);
        QAbstractButton *button = radio ? static_cast<QAbstractButton *>(new QRadioButton(QStringLiteral("Bandwidth"), &window))
                                        : new QCheckBox(QStringLiteral("Bandwidth"), &window);
        button->setStyle(with);
        button->setChecked(on);
        button->move(8, 8);
        button->adjustSize();
        window.resize(button->width() + 16, button->height() + 16);
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect box = with->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                               &option, button)
                              .translated(button->pos());
        return window.grab().toImage().copy(box);
    };
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    IndicatorRingStyle ringed;
    const QPalette dark = InterfaceLook::darkPalette(), light = fusion->standardPalette();
    for (const bool radio : {true, false})
        for (const bool on : {false, true}) {
            const std::string what = std::string(radio ? "radio button" : "check box") + (on ? " on" : " off");
            const QImage drawn = indicator(&ringed, dark, radio, on);
            ASSERT_FALSE(drawn.isNull()) << what;
            double best = 1;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    best = std::max(best, TextContrast::ratio(drawn.pixelColor(x, y), dark.color(QPalette::Window)));
            EXPECT_GE(best, 3.0) << what << " in the dark look";
            EXPECT_EQ(indicator(&ringed, light, radio, on), indicator(fusion.get(), light, radio, on))
                << what << " in the light look";
        }
}
