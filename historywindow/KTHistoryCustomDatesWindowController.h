#pragma once

#include <QDateTime>
#include <QObject>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QDateTimeEdit;
class QDialog;
class QPushButton;
class QWidget;
namespace Ui {
class KTHistoryCustomDates;
}

// The sheet in which the user picks the start and end of a custom history
// period. It ends with -1002 for OK and -1001 for Cancel; the start never
// lies after the end.
class KTHistoryCustomDatesWindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int ResponseOK = -1002;
    static constexpr int ResponseCancel = -1001;

    KTHistoryCustomDatesWindowController();
    ~KTHistoryCustomDatesWindowController() override;

    QDateTime startDate() const { return startDate_; }
    void setStartDate(const QDateTime &date);
    QDateTime endDate() const { return endDate_; }
    void setEndDate(const QDateTime &date);

    QDialog *window() const { return window_; }
    QPushButton *okButton() const;
    QPushButton *cancelButton() const;
    QDateTimeEdit *startDatePicker() const;
    QDateTimeEdit *endDatePicker() const;

    // Shows the sheet on the parent window; the handler gets the response code.
    void beginSheet(QWidget *parentWindow, std::function<void(int)> completion);
    void buttonClicked(QObject *sender);
    void dateChanged(QObject *sender);

private:
    void showDates();

    QPointer<QDialog> window_;
    std::unique_ptr<Ui::KTHistoryCustomDates> ui_;
    QDateTime startDate_;
    QDateTime endDate_;
    bool showing_ = false;
};
