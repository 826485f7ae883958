/*
 * Builds a static welcome page from a title and two paragraphs through the shared page layout
 * helper. It holds no state and takes no input.
 */
#include "FirstTimeSetupIntroductionViewController.h"

#include "FirstTimeSetupPageLayout.h"

#include <QVBoxLayout>

FirstTimeSetupIntroductionViewController::FirstTimeSetupIntroductionViewController(QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *layout = FirstTimeSetupPageLayout::begin(this, QStringLiteral("intro"), QStringLiteral("Welcome to Corvane"));
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("Corvane shows how much your Internet connection is used and how well it performs."));
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("This setup looks for your Internet router, then asks a few questions about usage "
                               "tracking and the Internet dashboard. You can change every choice later in the "
                               "preferences."));
    // The stretch takes up the spare height, so the text stays at the top when the window grows.
    layout->addStretch(1);
}
