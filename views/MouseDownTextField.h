#pragma once

#include <QLineEdit>

class QMouseEvent;

// A read-only text field that reports mouse-downs to its delegate (a target
// tile) and nothing else: a click neither selects nor edits the text.
class MouseDownTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit MouseDownTextField(QWidget *parent = nullptr);

signals:
    void textfieldMouseDown(QMouseEvent *event, MouseDownTextField *sender);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};
