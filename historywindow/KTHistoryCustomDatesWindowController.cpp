/*
 * Runs a dialog that picks a start and an end. The dates live both in fields and in the pickers:
 * the setters write the field and then refresh the pickers through showDates, while a user's edit
 * travels from picker to field and then through dateChanged, which keeps the two in order. A
 * button ends the dialog with a response code, which reaches the completion given to beginSheet.
 */
#include "KTHistoryCustomDatesWindowController.h"

#include "ui_KTHistoryCustomDates.h"

#include <QDialog>

KTHistoryCustomDatesWindowController::KTHistoryCustomDatesWindowController()
    : ui_(std::make_unique<Ui::KTHistoryCustomDates>())
{
    window_ = new QDialog();
    window_->setObjectName(QStringLiteral("KTHistoryCustomDates"));
    ui_->setupUi(window_);
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { buttonClicked(ui_->okButton); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { buttonClicked(ui_->cancelButton); });
    for (QDateTimeEdit *picker : {ui_->startDatePicker, ui_->endDatePicker})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker] {
            // setDateTime in showDates emits this signal too. Without the flag, a refresh would
            // write back into the fields and could enter dateChanged before both pickers are up to
            // date.
            if (showing_)
                return;
            (picker == ui_->startDatePicker ? startDate_ : endDate_) = picker->dateTime();
            dateChanged(picker);
        });
}

KTHistoryCustomDatesWindowController::~KTHistoryCustomDatesWindowController()
{
    // Deletion waits for the event loop, so the controller may be destroyed from within one of the
    // dialog's own signals.
    if (window_)
        window_->deleteLater();
}

QPushButton *KTHistoryCustomDatesWindowController::okButton() const { return ui_->okButton; }
QPushButton *KTHistoryCustomDatesWindowController::cancelButton() const { return ui_->cancelButton; }
QDateTimeEdit *KTHistoryCustomDatesWindowController::startDatePicker() const { return ui_->startDatePicker; }
QDateTimeEdit *KTHistoryCustomDatesWindowController::endDatePicker() const { return ui_->endDatePicker; }

void KTHistoryCustomDatesWindowController::setStartDate(const QDateTime &date)
{
    startDate_ = date.toLocalTime();
    showDates();
}

void KTHistoryCustomDatesWindowController::setEndDate(const QDateTime &date)
{
    endDate_ = date.toLocalTime();
    showDates();
}

void KTHistoryCustomDatesWindowController::showDates()
{
    showing_ = true;
    // An invalid date leaves its picker showing what it had.
    if (startDate_.isValid())
        ui_->startDatePicker->setDateTime(startDate_);
    if (endDate_.isValid())
        ui_->endDatePicker->setDateTime(endDate_);
    showing_ = false;
}

void KTHistoryCustomDatesWindowController::beginSheet(QWidget *parentWindow, std::function<void(int)> completion)
{
    if (!window_)
        return;
    if (parentWindow) {
        // Must come before open(), because setParent hides the widget.
        window_->setParent(parentWindow, Qt::Sheet | Qt::Dialog);
        window_->setWindowModality(Qt::WindowModal);
    }
    // With this as context, the completion is not called once the controller is gone. Closing by
    // Escape also emits finished, with QDialog's own rejected result.
    connect(window_, &QDialog::finished, this, [completion = std::move(completion)](int result) {
        if (completion)
            completion(result);
    });
    window_->open();
}

void KTHistoryCustomDatesWindowController::buttonClicked(QObject *sender)
{
    if (!window_)
        return;
    if (sender == ui_->okButton)
        window_->done(ResponseOK);
    else if (sender == ui_->cancelButton)
        window_->done(ResponseCancel);
}

void KTHistoryCustomDatesWindowController::dateChanged(QObject *)
{
    // The end wins: with the end on the 10th, a start moved to the 12th goes back to the 10th, and
    // an end moved before the start pulls the start along. Equal dates are allowed.
    if (startDate_.isValid() && endDate_.isValid() && startDate_ > endDate_)
        setStartDate(endDate_);
}
