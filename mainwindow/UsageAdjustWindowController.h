#pragma once

#include <QDialog>
#include <memory>
#include <optional>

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
// The fields take what the usage bar's own field takes (a number of at
// least 0); OK with a field that holds anything else keeps the sheet open on
// that field and writes nothing. A field left as it was writes nothing, so
// a stored figure the sheet shows differently (uploads not counted) stays.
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

    // In GiB, as the fields show them; nothing for a field that holds no valid figure.
    std::optional<double> anytimeDownload() const;
    std::optional<double> anytimeUpload() const;
    std::optional<double> peakDownload() const;
    std::optional<double> peakUpload() const;
    std::optional<double> offpeakDownload() const;
    std::optional<double> offpeakUpload() const;

    QLineEdit *field(int period, bool upload) const; // period 0 anytime, 1 peak, 2 off-peak
    QPushButton *okButton() const;
    QPushButton *cancelButton() const;

    void buttonClicked(QObject *sender);

private:
    std::optional<double> fieldValue(int period, bool upload) const;
    bool fieldChanged(int period, bool upload) const;

    std::unique_ptr<Ui::UsageAdjust> ui_;
    std::shared_ptr<MonitoredTarget> monitoredTarget_;
    quint64 quotaType_ = 0;
    double filled_[3][2] = {};
    QString filledText_[3][2];
};
