/*
 * Builds the About dialog and answers its clicks. The constructor sets up the form, then the
 * acknowledgements sheet, then the icon, name, link and version text, and last connects the form's
 * three buttons. Those buttons and the sheet's OK button all end in buttonClicked, which tells
 * them apart by comparing pointers. The version button's text and isShowingBuildNumber_ change
 * together there, so the flag says which of the two texts a click has to replace. The web
 * addresses come from Configuration, and one that cannot be used leads to a hidden link or a log
 * line.
 */
#include "AboutController.h"

#include "AppKeys.h"
#include "Configuration.h"
#include "SystemLog.h"
#include "TextAdditions.h"
#include "ui_About.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "4.0.0"
#endif
#ifndef CORVANE_BUILD
#define CORVANE_BUILD "0"
#endif

namespace {
const QString EditionText = QStringLiteral("Mac AppStore");
}

AboutController::AboutController(QWidget *parent) : QDialog(parent), ui_(std::make_unique<Ui::About>())
{
    ui_->setupUi(this);
    // Closing the dialog deletes it, so it has to be created on the heap, and an owner that keeps
    // a pointer needs one that clears itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // The sheet comes before the button connections because buttonClicked uses it without testing
    // for null.
    awakeFromNib();
    windowDidLoad();
    for (QPushButton *button : {ui_->versionButton, ui_->acknowledgementsButton, ui_->helpSupportButton})
        connect(button, &QPushButton::clicked, this, [this, button] { buttonClicked(button); });
}

AboutController::~AboutController() = default;

QString AboutController::versionText()
{
    // Both placeholders are filled in one call. With the fallback version the text is "Version
    // 4.0.0 (Mac AppStore)".
    return QStringLiteral("Version %1 (%2)").arg(QStringLiteral(CORVANE_VERSION), EditionText);
}

QString AboutController::buildText() { return QStringLiteral("Build %1").arg(QStringLiteral(CORVANE_BUILD)); }

QPushButton *AboutController::versionButton() const { return ui_->versionButton; }
QPushButton *AboutController::acknowledgementsButton() const { return ui_->acknowledgementsButton; }
QPushButton *AboutController::helpSupportButton() const { return ui_->helpSupportButton; }
QString AboutController::urlText() const { return ui_->urlTextView->text(); }

void AboutController::awakeFromNib()
{
    acknowledgementsWindow_ = new QDialog(this);
    acknowledgementsWindow_->setWindowTitle(QStringLiteral("Acknowledgements"));
    acknowledgementsWindow_->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(acknowledgementsWindow_);
    acknowledgementsTextView_ = new QTextBrowser(acknowledgementsWindow_);
    acknowledgementsTextView_->setOpenExternalLinks(true);
    QFile credits(QStringLiteral(":/about/Credits.html"));
    // If the resource cannot be opened the sheet still works, with an empty text view.
    if (credits.open(QIODevice::ReadOnly))
        acknowledgementsTextView_->setHtml(QString::fromUtf8(credits.readAll()));
    layout->addWidget(acknowledgementsTextView_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, acknowledgementsWindow_);
    acknowledgementsWindowOkButton_ = buttons->button(QDialogButtonBox::Ok);
    connect(acknowledgementsWindowOkButton_, &QPushButton::clicked, this,
            [this] { buttonClicked(acknowledgementsWindowOkButton_); });
    layout->addWidget(buttons);
    acknowledgementsWindow_->resize(420, 360);
}

void AboutController::windowDidLoad()
{
    const QIcon icon = QIcon(QStringLiteral(":/icons/corvane.svg"));
    ui_->iconLabel->setPixmap(icon.pixmap(96, 96));
    setWindowIcon(icon);
    QFont bold = ui_->nameLabel->font();
    bold.setBold(true);
    // Scaled from the form's own size, so a 10 point name becomes 14 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    ui_->nameLabel->setFont(bold);

    // The web link: the address without its scheme as the visible text.
    const QString address = Configuration::getString(AppKeys::ProductWebsiteURL);
    const QUrl url(address);
    // An empty setting gives an invalid QUrl, so it takes the same way out as a scheme other than
    // http or https: the label is hidden.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        const QString visible = address.section(QStringLiteral("://"), 1);
        QFont linkFont = ui_->urlTextView->font();
        linkFont.setBold(true);
        linkFont.setPointSizeF(11.0);
        ui_->urlTextView->setFont(linkFont);
        ui_->urlTextView->setTextFormat(Qt::RichText);
        ui_->urlTextView->setText(TextAdditions::hyperlinkFromString(visible, url).toHtml());
    } else {
        ui_->urlTextView->hide();
    }
    showVersionNumber();
    isShowingBuildNumber_ = false;
}

void AboutController::showVersionNumber() { ui_->versionButton->setText(versionText()); }

void AboutController::showBuildNumber() { ui_->versionButton->setText(buildText()); }

void AboutController::buttonClicked(QObject *sender)
{
    if (sender == ui_->versionButton) {
        if (isShowingBuildNumber_)
            showVersionNumber();
        else
            showBuildNumber();
        // Flipped after the text was chosen, because the branch above needs to know what was
        // showing before the click.
        isShowingBuildNumber_ = !isShowingBuildNumber_;
    } else if (sender == ui_->acknowledgementsButton) {
        acknowledgementsWindow_->open();
    } else if (sender == acknowledgementsWindowOkButton_) {
        acknowledgementsWindow_->accept();
    } else if (sender == ui_->helpSupportButton) {
        const QUrl support(Configuration::getString(AppKeys::SupportWebsiteURL));
        if (support.isValid() && !support.isEmpty())
            QDesktopServices::openUrl(support);
        else
            SystemLog::log(QStringLiteral("Corvane: no support web page is set (\"SupportWebsiteURL\")"));
    }
}
