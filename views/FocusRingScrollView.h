#pragma once

#include <QScrollArea>

// A scroll view that draws a focus ring (no fill) around itself while its
// window is active and the keyboard focus is on it or inside it.
class FocusRingScrollView : public QScrollArea
{
    Q_OBJECT
public:
    explicit FocusRingScrollView(QWidget *parent = nullptr);

    bool focusRingShown() const;
    static bool shouldDrawFocusRing(bool windowIsKey, const QWidget *scrollView, const QWidget *firstResponder);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Ring;
    QWidget *ring_ = nullptr;
};
