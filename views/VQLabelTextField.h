#pragma once

#include <QLineEdit>

// A text field that looks like a label until it is edited: on taking the
// focus it shows its background and frame and shifts by (−2, +3) points so
// the text keeps its place on screen; endEditing() turns the label look back
// on and shifts back.
class VQLabelTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit VQLabelTextField(QWidget *parent = nullptr);

    // Moves the field by (−2, +3) points (up and left) while it is its
    // window's focus widget, otherwise by (+2, −3).
    void shiftPosition();
    // Ends the editing look and gives the focus to the next widget (or
    // clears it), then shifts back.
    void endEditing(QWidget *nextFocus = nullptr);
    bool showsEditingLook() const { return hasFrame(); }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void setLabelLook(bool label);
};
