/*
 * Gives tray members their shared repaint request, fonts and colours. A change goes out as a
 * signal as well as a widget update, because the row paints the members into an image.
 */
#include "StatusItemMemberView.h"

#include "Configuration.h"
#include "MiniGraph.h"
#include "ViewPalette.h"

#include <QApplication>
#include <QFont>

StatusItemMemberView::StatusItemMemberView(const QRectF &frame, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(frame.toRect());
}

void StatusItemMemberView::setNeedsDisplay()
{
    update();
    emit needsDisplay();
}

QFont StatusItemMemberView::systemFont(double points)
{
    QFont font = QApplication::font();
    // Qt needs a pixel size above zero, so 0.4 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(points)));
    return font;
}

QColor StatusItemMemberView::standardTextColor() { return ViewPalette::toQColor(Configuration::systemTextColor()); }

QColor StatusItemMemberView::disabledControlTextColor() { return ViewPalette::disabledControlTextColor(); }

QColor StatusItemMemberView::secondaryLabelColor() { return ViewPalette::secondaryLabelColor(); }

QColor StatusItemMemberView::selectedMenuItemTextColor() { return MiniGraph::selectedMenuItemTextColor(); }
