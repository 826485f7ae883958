/*
 * Fills a form with a target's counted usage in GiB and, on OK, writes back only the figures the
 * user edited. setMonitoredTarget stores what the later steps rely on: the target, the quota type,
 * the exact values and the texts made from them. Each field is then compared with its stored text,
 * so an untouched one yields its exact value and an edited one is parsed. Both buttons end in
 * buttonClicked, which checks, writes and closes.
 */
#include "UsageAdjustWindowController.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "KTUsageMonitorViewController.h"
#include "KTUsageTotals.h"
#include "MonitoredTarget.h"
#include "ui_UsageAdjust.h"

#include <QDoubleValidator>
#include <QLocale>

namespace {
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
}

UsageAdjustWindowController::UsageAdjustWindowController(QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::UsageAdjust>())
{
    ui_->setupUi(this);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    for (int period = 0; period < 3; ++period)
        for (bool upload : {false, true}) {
            auto *validator = new QDoubleValidator(this);
            // The C locale matches the dot decimals that setMonitoredTarget fills in. A validator
            // still lets unfinished input such as an empty field stand while typing, so
            // buttonClicked checks the figures again.
            validator->setLocale(QLocale::c());
            validator->setNotation(QDoubleValidator::StandardNotation);
            validator->setBottom(0.0);
            field(period, upload)->setValidator(validator);
        }
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { buttonClicked(ui_->okButton); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { buttonClicked(ui_->cancelButton); });
}

// Defined here because the header only declares Ui::UsageAdjust, and unique_ptr needs the complete
// type to delete it.
UsageAdjustWindowController::~UsageAdjustWindowController() = default;

QLineEdit *UsageAdjustWindowController::field(int period, bool upload) const
{
    switch (period) {
    case 1: return upload ? ui_->peakUploadField : ui_->peakDownloadField;
    case 2: return upload ? ui_->offpeakUploadField : ui_->offpeakDownloadField;
    default: return upload ? ui_->anytimeUploadField : ui_->anytimeDownloadField;
    }
}

QPushButton *UsageAdjustWindowController::okButton() const { return ui_->okButton; }
QPushButton *UsageAdjustWindowController::cancelButton() const { return ui_->cancelButton; }

void UsageAdjustWindowController::setMonitoredTarget(const std::shared_ptr<MonitoredTarget> &target)
{
    monitoredTarget_ = target;
    // Kept from the moment of filling, so that OK checks and writes the same fields that are made
    // visible below, even if the configuration changes meanwhile.
    quotaType_ = quint64(Configuration::getInteger(Keys::UsageMonitorQuotaType));
    const double values[3][2] = {
        {target ? target->currentAnytimeUsageDownloadBytes() : 0, target ? target->currentAnytimeUsageUploadBytes() : 0},
        {target ? target->currentPeakUsageDownloadBytes() : 0, target ? target->currentPeakUsageUploadBytes() : 0},
        {target ? target->currentOffPeakUsageDownloadBytes() : 0, target ? target->currentOffPeakUsageUploadBytes() : 0}};
    for (int period = 0; period < 3; ++period)
        for (int upload = 0; upload < 2; ++upload) {
            filled_[period][upload] = values[period][upload] / GiB;
            // Both forms are kept: 1610612736 bytes become the number 1.5 and the text "1.500".
            // The text serves to detect edits, the number to avoid rounding.
            filledText_[period][upload] = QLocale::c().toString(filled_[period][upload], 'f', 3);
            field(period, upload)->setText(filledText_[period][upload]);
        }
    const bool dual = quotaType_ != 0;
    for (QWidget *w : {static_cast<QWidget *>(ui_->anytimeLabel), static_cast<QWidget *>(ui_->anytimeDownloadField),
                       static_cast<QWidget *>(ui_->anytimeUploadField)})
        w->setVisible(!dual);
    for (QWidget *w : {static_cast<QWidget *>(ui_->peakLabel), static_cast<QWidget *>(ui_->peakDownloadField),
                       static_cast<QWidget *>(ui_->peakUploadField), static_cast<QWidget *>(ui_->offpeakLabel),
                       static_cast<QWidget *>(ui_->offpeakDownloadField), static_cast<QWidget *>(ui_->offpeakUploadField)})
        w->setVisible(dual);
    adjustSize();
}

bool UsageAdjustWindowController::fieldChanged(int period, bool upload) const
{
    // Compares texts, not numbers: over "1.500", typing "1.5" counts as a change, while added
    // spaces or the same text typed again do not.
    return field(period, upload)->text().trimmed() != filledText_[period][upload];
}

std::optional<double> UsageAdjustWindowController::fieldValue(int period, bool upload) const
{
    // An untouched field gives the unrounded figure: 1234567890 bytes show as "1.150" but are
    // returned as about 1.14978.
    if (!fieldChanged(period, upload))
        return filled_[period][upload];
    return KTUsageMonitorViewController::usageGigabytesFromText(field(period, upload)->text());
}

std::optional<double> UsageAdjustWindowController::anytimeDownload() const { return fieldValue(0, false); }
std::optional<double> UsageAdjustWindowController::anytimeUpload() const { return fieldValue(0, true); }
std::optional<double> UsageAdjustWindowController::peakDownload() const { return fieldValue(1, false); }
std::optional<double> UsageAdjustWindowController::peakUpload() const { return fieldValue(1, true); }
std::optional<double> UsageAdjustWindowController::offpeakDownload() const { return fieldValue(2, false); }
std::optional<double> UsageAdjustWindowController::offpeakUpload() const { return fieldValue(2, true); }

void UsageAdjustWindowController::buttonClicked(QObject *sender)
{
    if (sender == ui_->okButton) {
        // Only the visible periods take part, so a hidden field can neither block OK nor be
        // written.
        const QList<int> periods = quotaType_ != 0 ? QList<int>{1, 2} : QList<int>{0};
        // Every shown figure must be one before any is written.
        for (const int period : periods)
            for (const bool upload : {false, true})
                if (!fieldValue(period, upload)) {
                    QLineEdit *bad = field(period, upload);
                    bad->setFocus();
                    bad->selectAll();
                    return;
                }
        // Without a target or totals nothing is written, yet OK still closes with
        // ReturnCodeContinue.
        const std::shared_ptr<KTUsageTotals> totals =
            monitoredTarget_ ? KTUsageTotals::from(monitoredTarget_->totals()) : nullptr;
        if (totals) {
            using Setter = void (KTUsageTotals::*)(double);
            // Rows follow the period numbers of field(), and columns put download (in) before
            // upload (out), so upload serves as the column index.
            const Setter setters[3][2] = {{&KTUsageTotals::setAnytimeInBytes, &KTUsageTotals::setAnytimeOutBytes},
                                          {&KTUsageTotals::setPeakInBytes, &KTUsageTotals::setPeakOutBytes},
                                          {&KTUsageTotals::setOffPeakInBytes, &KTUsageTotals::setOffPeakOutBytes}};
            for (const int period : periods)
                for (const bool upload : {false, true})
                    if (fieldChanged(period, upload))
                        (totals.get()->*setters[period][upload])(*fieldValue(period, upload) * GiB);
        }
        done(ReturnCodeContinue);
    } else if (sender == ui_->cancelButton) {
        done(ReturnCodeAbort);
    }
}
