#pragma once

#include <QDialog>
#include <QVariantMap>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

// The sheet that edits one usage trigger: the threshold with its unit, the
// period, and the action (a notification, an e-mail to an address or a
// script). OK checks the input, sets "UsageTriggerHasFired" to NO and ends the
// sheet with -1002; Cancel ends it with 0.
class UsageTriggerWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ResponseOk = -1002;

    explicit UsageTriggerWindowController(QWidget *parent = nullptr);

    const QVariantMap &trigger() const { return trigger_; }
    void setTrigger(const QVariantMap &trigger);
    // The input problem OK would report, or the empty text.
    QString validationError() const;
    // Refused: the problem is shown and its field takes the focus; the
    // sheet stays open.
    void buttonOk();

    QDoubleSpinBox *textThreshold = nullptr;
    QComboBox *popupUnit = nullptr;
    QComboBox *popupPeriod = nullptr;
    QComboBox *popupAction = nullptr;
    QLineEdit *textEmailTo = nullptr;
    QLineEdit *textScript = nullptr;
    QLabel *labelError = nullptr;

private:
    void updateActionFields();
    QString firstProblem(QWidget **field) const;
    QVariantMap trigger_;
};
