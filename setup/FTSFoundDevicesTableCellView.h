#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// One row of the router table: the router's icon and name and, once the
// search's first refresh is done, whether it reports bandwidth (tick or
// alert); until then a spinner. A row dims to 0.6 when the router does not report.
class FTSFoundDevicesTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit FTSFoundDevicesTableCellView(QWidget *parent = nullptr);

    QLabel *imgDeviceIcon() const { return imgDeviceIcon_; }
    QLabel *textDeviceName() const { return textDeviceName_; }
    QLabel *textReportingBandwidth() const { return textReportingBandwidth_; }
    QLabel *imgReportingBandwidth() const { return imgReportingBandwidth_; }
    QProgressBar *progressIndicator() const { return progressIndicator_; }

    // The three looks; each sets everything the others set.
    void showWaiting(const QString &name);
    void showReporting(const QString &name, bool reporting);
    // The name of the status image shown ("icon_tick_32", "icon_alert_24"), empty while waiting.
    QString reportingImageName() const { return reportingImageName_; }
    double contentOpacity() const { return opacity_; }

private:
    void setContentOpacity(double opacity);

    QLabel *imgDeviceIcon_;
    QLabel *textDeviceName_;
    QLabel *textReportingBandwidth_;
    QLabel *imgReportingBandwidth_;
    QProgressBar *progressIndicator_;
    QString reportingImageName_;
    double opacity_ = 1.0;
};
