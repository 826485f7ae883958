/*
 * Paints the assistant's backdrop and checks the appearance at each paint, so the next repaint
 * follows a change.
 */
#include "ConfigAssistantBackgroundView.h"

#include "Configuration.h"

#include <QLinearGradient>
#include <QPainter>

ConfigAssistantBackgroundView::ConfigAssistantBackgroundView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConfigAssistantBackgroundView"));
    setAutoFillBackground(false);
}

void ConfigAssistantBackgroundView::paintEvent(QPaintEvent *)
{
    if (Configuration::isDarkMode())
        return;
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0.0, QColor::fromRgbF(1.0, 1.0, 1.0));
    // The first nine tenths darken by only 0.02 and the last tenth by another 0.03, so the shading
    // gathers at the bottom.
    gradient.setColorAt(0.9, QColor::fromRgbF(0.98, 0.98, 0.98));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.95, 0.95, 0.95));
    painter.fillRect(rect(), gradient);
}
