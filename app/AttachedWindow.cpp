#include "AttachedWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

AttachedWindow::AttachedWindow(QWidget *content, bool trayOnly)
    : QWidget(nullptr, trayOnly ? Qt::Tool : Qt::Window)
{
    setObjectName(QStringLiteral("attachedWindow"));
    setWindowTitle(QStringLiteral("Corvane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    resize(600, 300);
}

void AttachedWindow::toggle()
{
    if (isVisible())
        hide();
    else
        present();
}

void AttachedWindow::present()
{
    show();
    raise();
    activateWindow();
}

void AttachedWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}
