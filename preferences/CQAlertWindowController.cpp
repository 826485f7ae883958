/*
 * Runs the sheet that edits one alert record held as a QVariantMap. setAlert() copies the record
 * in and pushes its values into the controls; after that the signal handlers write edits straight
 * back into alert_, so the copy is current before OK is pressed. The caller waits for the dialog's
 * finished signal, looks at the result code and then reads alert(). loading_ keeps spin boxes and
 * check boxes from writing back while they are being filled. The stored condition number, 1 to 6,
 * decides which radio button is checked and which number fields can be edited.
 */
#include "CQAlertWindowController.h"

#include "ConfigurationKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

CQAlertWindowController::CQAlertWindowController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CQAlertWindow"));
    setWindowTitle(QStringLiteral("Connection Quality Alert"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);

    auto *conditionBox = new QGroupBox(QStringLiteral("Alert when"), this);
    auto *grid = new QGridLayout(conditionBox);
    group_ = new QButtonGroup(this);
    // The button is passed as a reference to a pointer, so the public member is set here and the
    // connection below captures the finished widget. Its row in the grid matches the row given to
    // the number fields beside it.
    const auto radio = [&](QRadioButton *&button, const QString &name, const QString &text, int row) {
        button = new QRadioButton(text, conditionBox);
        button->setObjectName(name);
        group_->addButton(button);
        grid->addWidget(button, row, 0);
        // clicked is emitted for a user's choice but not by setChecked(), so
        // updateRadioButtonsUi() can check a button without coming back into setAlertAction().
        connect(button, &QRadioButton::clicked, this, [this, button] { setAlertAction(button); });
    };
    const auto minutes = QStringLiteral(" min");
    radio(checkTargetUnreachable, QStringLiteral("checkTargetUnreachable"), QStringLiteral("Target is unreachable for"), 0);
    // Time fields go up to 10080 minutes, which is seven days (7 * 24 * 60); the latency field
    // further down goes up to 60000 ms, one minute.
    textUnreachableTime = numberField(Keys::ConnectionQualityAlertConditionUnreachableTime, 10080, minutes);
    grid->addWidget(textUnreachableTime, 0, 1);
    radio(checkTargetReachable, QStringLiteral("checkTargetReachable"), QStringLiteral("Target becomes reachable again"), 1);
    radio(checkTargetSlightCongestion, QStringLiteral("checkTargetSlightCongestion"),
          QStringLiteral("Slight congestion for"), 2);
    textSlightCongestTime = numberField(Keys::ConnectionQualityAlertConditionSlightCongestTime, 10080, minutes);
    grid->addWidget(textSlightCongestTime, 2, 1);
    radio(checkTargetHeavyCongestion, QStringLiteral("checkTargetHeavyCongestion"),
          QStringLiteral("Heavy congestion for"), 3);
    textHeavyCongestTime = numberField(Keys::ConnectionQualityAlertConditionHeavyCongestTime, 10080, minutes);
    grid->addWidget(textHeavyCongestTime, 3, 1);
    radio(checkTargetExceedLatency, QStringLiteral("checkTargetExceedLatency"), QStringLiteral("Latency exceeds"), 4);
    textExceedLatency = numberField(Keys::ConnectionQualityAlertConditionExceedLatency, 60000, QStringLiteral(" ms"));
    grid->addWidget(textExceedLatency, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("for"), conditionBox), 4, 2);
    textExceedLatencyTime = numberField(Keys::ConnectionQualityAlertConditionExceedLatencyTime, 10080, minutes);
    grid->addWidget(textExceedLatencyTime, 4, 3);
    radio(checkTargetNormalCongestion, QStringLiteral("checkTargetNormalCongestion"),
          QStringLiteral("Normal congestion for"), 5);
    textNormalCongestTime = numberField(Keys::ConnectionQualityAlertConditionNormalCongestTime, 10080, minutes);
    grid->addWidget(textNormalCongestTime, 5, 1);
    layout->addWidget(conditionBox);

    auto *actionBox = new QGroupBox(QStringLiteral("Actions"), this);
    auto *form = new QFormLayout(actionBox);
    checkDisplayNotification = new QCheckBox(QStringLiteral("Display a notification"), actionBox);
    checkDisplayNotification->setObjectName(QStringLiteral("checkDisplayNotification"));
    form->addRow(checkDisplayNotification);
    checkSendEmail = new QCheckBox(QStringLiteral("Send an email to"), actionBox);
    checkSendEmail->setObjectName(QStringLiteral("checkSendEmail"));
    textEmailAddress = new QLineEdit(actionBox);
    textEmailAddress->setObjectName(QStringLiteral("textEmailAddress"));
    form->addRow(checkSendEmail, textEmailAddress);
    checkCallWebhook = new QCheckBox(QStringLiteral("Call a webhook"), actionBox);
    checkCallWebhook->setObjectName(QStringLiteral("checkCallWebhook"));
    textWebhookUrl = new QLineEdit(actionBox);
    textWebhookUrl->setObjectName(QStringLiteral("textWebhookUrl"));
    textWebhookUrl->setPlaceholderText(QStringLiteral("https://"));
    form->addRow(checkCallWebhook, textWebhookUrl);
    layout->addWidget(actionBox);

    // toggled is also emitted when loadControls() calls setChecked(), so the handler needs the
    // loading_ test; without it, filling the sheet would add keys to a record that did not have
    // them.
    const auto flag = [this](QCheckBox *box, const QString &key) {
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            if (!loading_)
                alert_.insert(key, on);
        });
    };
    flag(checkDisplayNotification, Keys::ConnectionQualityAlertActionDisplayNotification);
    flag(checkSendEmail, Keys::ConnectionQualityAlertActionSendEmail);
    flag(checkCallWebhook, Keys::ConnectionQualityAlertActionCallWebhook);
    // textEdited is emitted for typing but not for setText(), so these handlers need no loading_
    // test.
    const auto text = [this](QLineEdit *edit, const QString &key) {
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString &value) { alert_.insert(key, value); });
    };
    text(textEmailAddress, Keys::ConnectionQualityAlertActionSendEmailAddress);
    text(textWebhookUrl, Keys::ConnectionQualityAlertActionCallWebhookURL);

    layout->addWidget(new QLabel(QStringLiteral("Alerts are kept with the target; this version does not act on them yet."),
                                 this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("buttonOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("buttonCancel"));
    // OK and Cancel end the dialog with the class's own codes instead of accept() and reject().
    // Escape still takes QDialog's path and ends with 0, which a caller comparing with ResponseOk
    // treats like Cancel.
    connect(buttons, &QDialogButtonBox::accepted, this, &CQAlertWindowController::buttonOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &CQAlertWindowController::buttonCancel);
    layout->addWidget(buttons);
}

// Makes one number field whose edits go into alert_ under the key. The object name is "text" plus
// whatever follows as many characters as the common prefix has, so a key made of that prefix and
// "HeavyCongestTime" gives "textHeavyCongestTime". The field starts disabled until
// updateRadioButtonsUi() finds its condition chosen.
QSpinBox *CQAlertWindowController::numberField(const QString &key, int maximum, const QString &suffix)
{
    auto *field = new QSpinBox(this);
    field->setObjectName(QStringLiteral("text") + key.mid(QStringLiteral("ConnectionQualityAlertCondition").size()));
    field->setRange(0, maximum);
    field->setSuffix(suffix);
    field->setEnabled(false);
    connect(field, &QSpinBox::valueChanged, this, [this, key](int value) {
        if (!loading_)
            alert_.insert(key, qint64(value));
    });
    return field;
}

// updateRadioButtonsUi() walks this list to disable the fields, so a number field missing here
// would stay enabled after another condition is chosen.
QList<QSpinBox *> CQAlertWindowController::timeAndLatencyFields() const
{
    return {textUnreachableTime, textSlightCongestTime, textHeavyCongestTime, textExceedLatency, textExceedLatencyTime,
            textNormalCongestTime};
}

// The record is replaced first because both following calls read from alert_ and not from the
// argument.
void CQAlertWindowController::setAlert(const QVariantMap &alert)
{
    alert_ = alert;
    loadControls();
    updateRadioButtonsUi();
}

void CQAlertWindowController::loadControls()
{
    // Held for the whole fill. A spin box limits what it is given, so a stored 20000 minutes shows
    // as 10080; with the flag set, that limited figure does not overwrite the stored one.
    loading_ = true;
    // A key missing from the record leaves the field as it is, which is 0 on a newly built sheet.
    const auto number = [this](QSpinBox *field, const QString &key) {
        if (alert_.contains(key))
            field->setValue(int(alert_.value(key).toLongLong()));
    };
    number(textUnreachableTime, Keys::ConnectionQualityAlertConditionUnreachableTime);
    number(textSlightCongestTime, Keys::ConnectionQualityAlertConditionSlightCongestTime);
    number(textHeavyCongestTime, Keys::ConnectionQualityAlertConditionHeavyCongestTime);
    number(textExceedLatency, Keys::ConnectionQualityAlertConditionExceedLatency);
    number(textExceedLatencyTime, Keys::ConnectionQualityAlertConditionExceedLatencyTime);
    number(textNormalCongestTime, Keys::ConnectionQualityAlertConditionNormalCongestTime);
    // Missing entries read as an invalid QVariant, which gives an unchecked box here and an empty
    // text below.
    checkDisplayNotification->setChecked(alert_.value(Keys::ConnectionQualityAlertActionDisplayNotification).toBool());
    checkSendEmail->setChecked(alert_.value(Keys::ConnectionQualityAlertActionSendEmail).toBool());
    checkCallWebhook->setChecked(alert_.value(Keys::ConnectionQualityAlertActionCallWebhook).toBool());
    textEmailAddress->setText(alert_.value(Keys::ConnectionQualityAlertActionSendEmailAddress).toString());
    textWebhookUrl->setText(alert_.value(Keys::ConnectionQualityAlertActionCallWebhookURL).toString());
    loading_ = false;
}

// The stored number is the button's place in this list plus one: checkTargetHeavyCongestion is at
// index 3 and stores 4, the value of TargetHeavyCongestion. The list must therefore keep the order
// of the Condition enum. A button outside the list stores nothing, but the controls are still
// brought in line with the record.
void CQAlertWindowController::setAlertAction(QRadioButton *sender)
{
    const QList<QRadioButton *> order{checkTargetUnreachable, checkTargetReachable, checkTargetSlightCongestion,
                                      checkTargetHeavyCongestion, checkTargetExceedLatency, checkTargetNormalCongestion};
    const qsizetype index = order.indexOf(sender);
    if (index >= 0)
        alert_.insert(Keys::ConnectionQualityAlertCondition, qint64(index + 1));
    updateRadioButtonsUi();
}

void CQAlertWindowController::updateRadioButtonsUi()
{
    // A record without a condition leaves the controls untouched: on a new sheet no button is
    // checked and the number fields stay disabled.
    const QVariant stored = alert_.value(Keys::ConnectionQualityAlertCondition);
    if (!stored.isValid())
        return;
    // Everything is disabled first so that the cases below need to enable just their own fields.
    for (QSpinBox *field : timeAndLatencyFields())
        field->setEnabled(false);
    const qint64 condition = stored.toLongLong();
    QRadioButton *button = nullptr;
    switch (condition) {
    case TargetUnreachable:
        button = checkTargetUnreachable;
        textUnreachableTime->setEnabled(true);
        break;
    case TargetReachable:
        button = checkTargetReachable;
        break;
    case TargetSlightCongestion:
        button = checkTargetSlightCongestion;
        textSlightCongestTime->setEnabled(true);
        break;
    case TargetHeavyCongestion:
        button = checkTargetHeavyCongestion;
        textHeavyCongestTime->setEnabled(true);
        break;
    case TargetExceedLatency:
        button = checkTargetExceedLatency;
        textExceedLatency->setEnabled(true);
        textExceedLatencyTime->setEnabled(true);
        break;
    case TargetNormalCongestion:
        button = checkTargetNormalCongestion;
        textNormalCongestTime->setEnabled(true);
        break;
    default:
        break;
    }
    if (button) {
        button->setChecked(true);
    } else {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // an unknown stored number, such as 0 or 9, clears the selection.
        group_->setExclusive(false);
        for (QAbstractButton *b : group_->buttons())
            b->setChecked(false);
        group_->setExclusive(true);
    }
}

void CQAlertWindowController::buttonOk() { done(ResponseOk); }

void CQAlertWindowController::buttonCancel() { done(ResponseCancel); }
