#pragma once

#include <QLabel>

// A one-line plain-text label whose text may be longer than its box: shown
// whole when it fits, else cut at its end with "…", the whole text then
// leading its tool tip (before the tip the program gave it, if any). Its
// size hint asks for the whole text; it can be squeezed to an ellipsis.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    // Hide QLabel's: the whole text and the program's own tip.
    void setText(const QString &text);
    void setToolTip(const QString &tip);
    QString fullText() const { return fullText_; }
    bool isElided() const { return QLabel::text() != fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    QString fullText_;
    QString shown_; // the text this class last put in the label
    QString tip_;
    bool tipComposed_ = false;
};
