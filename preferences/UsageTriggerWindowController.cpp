/*
 * Builds the trigger form in code and keeps the edited values in trigger_, which is the state that
 * gets checked and handed out; the controls are its display. setTrigger fills the controls from
 * the map, user edits write back into it key by key, and OK runs firstProblem on the map before
 * closing. Since the action decides which of the two text fields applies, updateActionFields runs
 * after a load and after a change of action.
 */
#include "UsageTriggerWindowController.h"

#include "ConfigurationKeys.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

UsageTriggerWindowController::UsageTriggerWindowController(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("UsageTriggerWindowController"));
    setWindowTitle(QStringLiteral("Usage Trigger"));
    setWindowModality(Qt::WindowModal);
    auto *form = new QFormLayout(this);
    auto *threshold = new QHBoxLayout;
    textThreshold = new QDoubleSpinBox(this);
    textThreshold->setObjectName(QStringLiteral("textThreshold"));
    textThreshold->setRange(0, 1e9);
    textThreshold->setDecimals(0);
    popupUnit = new QComboBox(this);
    popupUnit->setObjectName(QStringLiteral("popupUnit"));
    // The item position is the stored value: 0 for GB, 1 for MB, 2 for %. Reordering items would
    // change the meaning of saved triggers, and adding one also needs the limits in setTrigger and
    // firstProblem raised.
    popupUnit->addItems({QStringLiteral("GB"), QStringLiteral("MB"), QStringLiteral("%")});
    threshold->addWidget(textThreshold);
    threshold->addWidget(popupUnit);
    form->addRow(QStringLiteral("When usage exceeds"), threshold);
    popupPeriod = new QComboBox(this);
    popupPeriod->setObjectName(QStringLiteral("popupPeriod"));
    popupPeriod->addItems({QStringLiteral("Peak"), QStringLiteral("Off-Peak")});
    form->addRow(QStringLiteral("During"), popupPeriod);
    popupAction = new QComboBox(this);
    popupAction->setObjectName(QStringLiteral("popupAction"));
    // Stored by position too; updateActionFields and firstProblem compare with 1 for the email and
    // 2 for the script.
    popupAction->addItems({QStringLiteral("Display a notification"), QStringLiteral("Send an email"),
                           QStringLiteral("Run a script")});
    form->addRow(QStringLiteral("Then"), popupAction);
    textEmailTo = new QLineEdit(this);
    textEmailTo->setObjectName(QStringLiteral("textEmailTo"));
    form->addRow(QStringLiteral("Email to"), textEmailTo);
    auto *script = new QHBoxLayout;
    textScript = new QLineEdit(this);
    textScript->setObjectName(QStringLiteral("textScript"));
    auto *choose = new QPushButton(QStringLiteral("Choose..."), this);
    script->addWidget(textScript);
    script->addWidget(choose);
    form->addRow(QStringLiteral("Script"), script);
    labelError = new QLabel(this);
    labelError->setTextFormat(Qt::PlainText);
    labelError->setStyleSheet(QStringLiteral("color: #c0392b"));
    form->addRow(labelError);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);

    // valueChanged also fires on setValue from code, unlike the activated and textEdited signals
    // used below, which is why setTrigger blocks this one control. With no decimals shown, the
    // cast to qint64 loses nothing.
    connect(textThreshold, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { trigger_.insert(Keys::UsageTriggerThresholdValue, qint64(v)); });
    connect(popupUnit, &QComboBox::activated, this,
            [this](int i) { trigger_.insert(Keys::UsageTriggerThresholdUnit, qint64(i)); });
    connect(popupPeriod, &QComboBox::activated, this,
            [this](int i) { trigger_.insert(Keys::UsageTriggerPeriod, qint64(i)); });
    connect(popupAction, &QComboBox::activated, this, [this](int i) {
        // The map must be updated first, because updateActionFields reads the action from it and
        // not from the box.
        trigger_.insert(Keys::UsageTriggerAction, qint64(i));
        updateActionFields();
    });
    connect(textEmailTo, &QLineEdit::textEdited, this,
            [this](const QString &t) { trigger_.insert(Keys::UsageTriggerEmailTo, t.trimmed()); });
    connect(textScript, &QLineEdit::textEdited, this,
            [this](const QString &t) { trigger_.insert(Keys::UsageTriggerScriptFilename, t); });
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a script"));
        // A cancelled file dialog answers an empty name; the earlier script stays.
        if (file.isEmpty())
            return;
        // setText does not emit textEdited, so the map has to be updated by hand as well.
        textScript->setText(file);
        trigger_.insert(Keys::UsageTriggerScriptFilename, file);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &UsageTriggerWindowController::buttonOk);
    // After Cancel trigger_ still holds the edits, so the caller must look at the result before
    // taking trigger().
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
}

void UsageTriggerWindowController::setTrigger(const QVariantMap &trigger)
{
    // The whole map is kept, so entries without a control here come back unchanged from trigger().
    trigger_ = trigger;
    // Without the blocker the box would write its limited value back: a stored 2000000000 shows as
    // 1000000000, while trigger_ keeps the stored number.
    const QSignalBlocker b1(textThreshold);
    textThreshold->setValue(trigger_.value(Keys::UsageTriggerThresholdValue).toDouble());
    // A number outside the list selects nothing, so unit 7 gives -1. A missing key reads as 0 and
    // shows the first item.
    const auto index = [&](const QString &key, int count) {
        const qint64 v = trigger_.value(key).toLongLong();
        return v >= 0 && v < count ? int(v) : -1;
    };
    popupUnit->setCurrentIndex(index(Keys::UsageTriggerThresholdUnit, 3));
    popupPeriod->setCurrentIndex(index(Keys::UsageTriggerPeriod, 2));
    popupAction->setCurrentIndex(index(Keys::UsageTriggerAction, 3));
    textEmailTo->setText(trigger_.value(Keys::UsageTriggerEmailTo).toString());
    textScript->setText(trigger_.value(Keys::UsageTriggerScriptFilename).toString());
    updateActionFields();
}

void UsageTriggerWindowController::updateActionFields()
{
    // A missing action reads as 0, which disables both fields. Disabled fields keep their text and
    // map entries, so switching back brings them up again.
    const qint64 action = trigger_.value(Keys::UsageTriggerAction).toLongLong();
    textEmailTo->setEnabled(action == 1);
    textScript->setEnabled(action == 2);
}

QString UsageTriggerWindowController::validationError() const { return firstProblem(nullptr); }

// Tests the map in form order and stops at the first problem. field may be null when just the text
// is wanted; it is left untouched when there is no problem.
QString UsageTriggerWindowController::firstProblem(QWidget **field) const
{
    const auto problem = [field](QWidget *where, const QString &text) {
        if (field)
            *field = where;
        return text;
    };
    // A missing threshold reads as 0 and is refused here.
    if (trigger_.value(Keys::UsageTriggerThresholdValue).toDouble() <= 0)
        return problem(textThreshold, QStringLiteral("Enter a threshold above zero."));
    const qint64 unit = trigger_.value(Keys::UsageTriggerThresholdUnit).toLongLong();
    if (unit < 0 || unit > 2)
        return problem(popupUnit, QStringLiteral("Choose a unit."));
    // The address and the script are checked for their own action alone, so a leftover entry of
    // another action does not block OK.
    const qint64 action = trigger_.value(Keys::UsageTriggerAction).toLongLong();
    if (action == 1 && !trigger_.value(Keys::UsageTriggerEmailTo).toString().contains(QLatin1Char('@')))
        return problem(textEmailTo, QStringLiteral("Enter the e-mail address to send to."));
    if (action == 2 && trigger_.value(Keys::UsageTriggerScriptFilename).toString().trimmed().isEmpty())
        return problem(textScript, QStringLiteral("Choose the script to run."));
    return QString();
}

void UsageTriggerWindowController::buttonOk()
{
    QWidget *field = nullptr;
    const QString error = firstProblem(&field);
    // Also runs on success, where the empty text clears an earlier message.
    labelError->setText(error);
    if (!error.isEmpty()) {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Edited, the trigger may fire again in the current period.
    trigger_.insert(Keys::UsageTriggerHasFired, false);
    // This code is neither Accepted nor Rejected, so QDialog emits finished() but not accepted();
    // callers compare the result with ResponseOk.
    done(ResponseOk);
}
