#pragma once

#include <QDialog>
#include <memory>

class MonitoredTarget;
class QLineEdit;
class QPushButton;
namespace Ui {
class UsageAdjust;
}

// The sheet in which the user corrects the usage counted so far in the
// current period (GiB of 1024^3 bytes): the anytime pair, or the peak and
// off-peak pairs. OK writes the values into the target's totals and ends with
// ReturnCodeContinue; Cancel writes nothing and ends with ReturnCodeAbort.
// A field left as it was writes back the exact value it was filled with.
class UsageAdjustWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ReturnCodeContinue = -1002;
    static constexpr int ReturnCodeAbort = -1001;

    explicit UsageAdjustWindowController(QWidget *parent = nullptr);
    ~UsageAdjustWindowController() override;

    void setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target);
    quint64 quotaType() const { return quotaType_; }

    // In GiB, as the fields show them.
    double anytimeDownload() const;
    double anytimeUpload() const;
    double peakDownload() const;
    double peakUpload() const;
    double offpeakDownload() const;
    double offpeakUpload() const;

    QLineEdit *field(int period, bool upload) const; // period 0 anytime, 1 peak, 2 off-peak
    QPushButton *okButton() const;
    QPushButton *cancelButton() const;

    void buttonClicked(QObject *sender);

private:
    double fieldValue(int period, bool upload) const;

    std::unique_ptr<Ui::UsageAdjust> ui_;
    std::shared_ptr<MonitoredTarget> monitoredTarget_;
    quint64 quotaType_ = 0;
    double filled_[3][2] = {};
    QString filledText_[3][2];
};
