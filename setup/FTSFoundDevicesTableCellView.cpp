/*
 * Draws one router row that switches between a waiting look and a reporting look. The constructor
 * builds the child widgets once; showWaiting() and showReporting() then change only texts, images,
 * visibility and opacity, so a row can switch repeatedly and in either order. Both go through
 * setContentOpacity(), which also records the value that contentOpacity() returns.
 */
#include "FTSFoundDevicesTableCellView.h"

#include "AssistantImages.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Plain text keeps a device name that contains markup characters from being rendered as rich text.
QLabel *plainLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The gateway icon follows the palette's text colour (light or dark look).
QPixmap routerIcon(const QWidget *w)
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("network-wireless"),
                                  QIcon::fromTheme(QStringLiteral("network-workgroup")));
    // A themed icon wins; the bundled image is the fallback when the theme offers neither name,
    // and it is requested for the widget's pixel ratio.
    if (!icon.isNull())
        return icon.pixmap(32, 32);
    return AssistantImages::pixmap(QStringLiteral("icon_badge_upnp"), 32, w->devicePixelRatioF());
}

} // namespace

FTSFoundDevicesTableCellView::FTSFoundDevicesTableCellView(QWidget *parent)
    : QWidget(parent),
      imgDeviceIcon_(plainLabel(this, "imgDeviceIcon")),
      textDeviceName_(plainLabel(this, "textDeviceName")),
      textReportingBandwidth_(plainLabel(this, "textReportingBandwidth")),
      imgReportingBandwidth_(plainLabel(this, "imgReportingBandwidth")),
      progressIndicator_(new QProgressBar(this))
{
    setObjectName(QStringLiteral("FTSFoundDevicesTableCellView"));
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    // Minimum and maximum both at 0 put a QProgressBar into its busy state, which shows activity
    // without a percentage.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setMaximumWidth(60);
    imgDeviceIcon_->setPixmap(routerIcon(this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textDeviceName_);
    texts->addWidget(textReportingBandwidth_);
    QFont bold = textDeviceName_->font();
    bold.setBold(true);
    textDeviceName_->setFont(bold);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(imgDeviceIcon_);
    row->addLayout(texts, 1);
    row->addWidget(imgReportingBandwidth_);
    row->addWidget(progressIndicator_);
}

void FTSFoundDevicesTableCellView::showWaiting(const QString &name)
{
    textDeviceName_->setText(name);
    // Undoes the 0.6 dimming that an earlier showReporting() with reporting false leaves behind.
    setContentOpacity(1.0);
    textReportingBandwidth_->clear();
    textReportingBandwidth_->hide();
    imgReportingBandwidth_->clear();
    imgReportingBandwidth_->hide();
    reportingImageName_.clear();
    progressIndicator_->setRange(0, 0);
    progressIndicator_->show();
}

void FTSFoundDevicesTableCellView::showReporting(const QString &name, bool reporting)
{
    textDeviceName_->setText(name);
    // A range of 0 to 1 ends the busy state, so the hidden bar has nothing left to animate.
    progressIndicator_->setRange(0, 1);
    progressIndicator_->hide();
    textReportingBandwidth_->show();
    imgReportingBandwidth_->show();
    setContentOpacity(reporting ? 1.0 : 0.6);
    textReportingBandwidth_->setText(reporting ? QStringLiteral("Reporting Bandwidth")
                                               : QStringLiteral("Not Reporting Bandwidth"));
    // The recorded name and the picture follow the same flag: true gives "icon_tick_32" with
    // icon_tick at 32, false gives "icon_alert_24" with icon_warning at 24.
    reportingImageName_ = reporting ? QStringLiteral("icon_tick_32") : QStringLiteral("icon_alert_24");
    imgReportingBandwidth_->setPixmap(AssistantImages::pixmap(
        reporting ? QStringLiteral("icon_tick") : QStringLiteral("icon_warning"), reporting ? 32 : 24,
        devicePixelRatioF()));
}

void FTSFoundDevicesTableCellView::setContentOpacity(double opacity)
{
    opacity_ = opacity;
    // The spinner is left out of the list, so dimming does not touch it.
    for (QWidget *w : {static_cast<QWidget *>(textDeviceName_), static_cast<QWidget *>(imgDeviceIcon_),
                       static_cast<QWidget *>(textReportingBandwidth_), static_cast<QWidget *>(imgReportingBandwidth_)}) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        if (!effect) {
            // The effect is created on the first call and reused afterwards; setGraphicsEffect()
            // hands it to the widget, which then owns it.
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
}
