/*
 * Lays a mouse-transparent child widget over the scroll area and strokes a rounded outline on it.
 * The overlay follows the area's size and asks for a repaint on every application focus change;
 * whether the outline shows is worked out afresh while painting, so no state has to be kept in
 * step.
 */
#include "FocusRingScrollView.h"

#include "ViewPalette.h"

#include <QApplication>
#include <QPainter>

class FocusRingScrollView::Ring : public QWidget
{
public:
    explicit Ring(FocusRingScrollView *owner) : QWidget(owner), owner_(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!owner_->focusRingShown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ViewPalette::focusRingColor(), 3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The 3-pixel pen is centred on its path, so the 1.5 inset keeps the stroke inside: 100
        // pixels wide gives a path from 1.5 to 98.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }

private:
    FocusRingScrollView *owner_;
};

FocusRingScrollView::FocusRingScrollView(QWidget *parent) : QScrollArea(parent)
{
    ring_ = new Ring(this);
    ring_->raise();
    connect(qApp, &QApplication::focusChanged, ring_, [this] { ring_->update(); });
}

bool FocusRingScrollView::shouldDrawFocusRing(bool windowIsKey, const QWidget *scrollView, const QWidget *firstResponder)
{
    if (!windowIsKey || !scrollView || !firstResponder)
        return false;
    // A widget is not its own ancestor, hence the separate equality test.
    return firstResponder == scrollView || scrollView->isAncestorOf(firstResponder);
}

bool FocusRingScrollView::focusRingShown() const
{
    return shouldDrawFocusRing(window() && window()->isActiveWindow(), this, QApplication::focusWidget());
}

void FocusRingScrollView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    ring_->setGeometry(rect());
    ring_->raise();
}
