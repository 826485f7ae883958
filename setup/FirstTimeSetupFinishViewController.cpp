/*
 * Builds the closing page: a checkbox for starting at login, bound to the window's choices, and a
 * privacy policy link at the bottom. The constructor does all the work and reads the link's
 * address once, so a page that already exists does not follow a later change of that setting.
 */
#include "FirstTimeSetupFinishViewController.h"

#include "Configuration.h"
#include "FirstTimeSetupPageLayout.h"
#include "FirstTimeSetupWindowController.h"
#include "HyperlinkTextField.h"

#include <QCheckBox>
#include <QVBoxLayout>

FirstTimeSetupFinishViewController::FirstTimeSetupFinishViewController(FirstTimeSetupWindowController *windowController,
                                                                       QWidget *parent)
    : QWidget(parent), windowController_(windowController), hyperlinkPrivacyPolicy_(new HyperlinkTextField(this))
{
    QVBoxLayout *layout = FirstTimeSetupPageLayout::begin(this, QStringLiteral("finish"), QStringLiteral("All Set"));
    FirstTimeSetupPageLayout::paragraph(
        layout, QStringLiteral("Press Finish to add the chosen targets. Corvane then starts monitoring them."));
    QCheckBox *launch = FirstTimeSetupPageLayout::checkBox(layout, QStringLiteral("launchAtStartup"),
                                                           QStringLiteral("&Start Corvane when I log in"));
    windowController->bindChoice(launch, &FirstTimeSetupChoices::launchAtStartup);
    hyperlinkPrivacyPolicy_->setObjectName(QStringLiteral("hyperlinkPrivacyPolicy"));
    hyperlinkPrivacyPolicy_->setTextFormat(Qt::PlainText);
    hyperlinkPrivacyPolicy_->setText(QStringLiteral("Privacy Policy"));
    // The same setting decides further down whether the link is visible; there an address made
    // only of spaces counts as unset.
    hyperlinkPrivacyPolicy_->setHref(Configuration::getString(PrivacyPolicyAddressKey));
    hyperlinkPrivacyPolicy_->awakeFromNib();
    // The pointer shows a hand over the link only.
    hyperlinkPrivacyPolicy_->setCursor(Qt::PointingHandCursor);
    // Fixed in both directions keeps the label at its size hint; otherwise the layout could widen
    // it across the page, and the hand cursor's area with it.
    hyperlinkPrivacyPolicy_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addStretch(1);
    layout->addWidget(hyperlinkPrivacyPolicy_);
    // No privacy policy address ships with Corvane: the link is shown once one is set.
    hyperlinkPrivacyPolicy_->setVisible(!Configuration::getString(PrivacyPolicyAddressKey).trimmed().isEmpty());
}
