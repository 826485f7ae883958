#pragma once

#include <QDialog>
#include <QList>
#include <QVariantMap>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The sheet that edits one connection-quality alert: the condition (six
// radio buttons), how long it must last (whole minutes) or the latency
// (whole milliseconds), and the actions. It edits its own copy (alert());
// OK ends it with -1002, Cancel with -1001. Nothing is validated: every
// combination is accepted.
class CQAlertWindowController : public QDialog
{
    Q_OBJECT
public:
    enum Condition { TargetUnreachable = 1, TargetReachable = 2, TargetSlightCongestion = 3,
                     TargetHeavyCongestion = 4, TargetExceedLatency = 5, TargetNormalCongestion = 6 };
    static constexpr int ResponseOk = -1002;
    static constexpr int ResponseCancel = -1001;

    explicit CQAlertWindowController(QWidget *parent = nullptr);

    const QVariantMap &alert() const { return alert_; }
    // Before the sheet is shown; the controls take the record's values.
    void setAlert(const QVariantMap &alert);

    // A condition button was chosen: stores its number, then updateRadioButtonsUi().
    void setAlertAction(QRadioButton *sender);
    // Shows the stored condition and enables its time and latency fields.
    void updateRadioButtonsUi();
    void buttonOk();
    void buttonCancel();

    QRadioButton *checkTargetUnreachable = nullptr;
    QRadioButton *checkTargetReachable = nullptr;
    QRadioButton *checkTargetSlightCongestion = nullptr;
    QRadioButton *checkTargetHeavyCongestion = nullptr;
    QRadioButton *checkTargetExceedLatency = nullptr;
    QRadioButton *checkTargetNormalCongestion = nullptr;
    QSpinBox *textUnreachableTime = nullptr;
    QSpinBox *textSlightCongestTime = nullptr;
    QSpinBox *textHeavyCongestTime = nullptr;
    QSpinBox *textExceedLatency = nullptr;
    QSpinBox *textExceedLatencyTime = nullptr;
    QSpinBox *textNormalCongestTime = nullptr;
    QCheckBox *checkDisplayNotification = nullptr;
    QCheckBox *checkSendEmail = nullptr;
    QLineEdit *textEmailAddress = nullptr;
    QCheckBox *checkCallWebhook = nullptr;
    QLineEdit *textWebhookUrl = nullptr;

    // The time and latency fields in condition order (for tests).
    QList<QSpinBox *> timeAndLatencyFields() const;

private:
    void loadControls();
    QSpinBox *numberField(const QString &key, int maximum, const QString &suffix);

    QVariantMap alert_;
    QButtonGroup *group_ = nullptr;
    bool loading_ = false;
};
