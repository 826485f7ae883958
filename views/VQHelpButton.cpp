/*
 * Opens the button's address on mouse press, after openUrl() has checked it.
 */
#include "VQHelpButton.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace {
// One handler shared by all buttons; while it is empty, openUrl() goes to QDesktopServices.
std::function<bool(const QUrl &)> &opener()
{
    static std::function<bool(const QUrl &)> handler;
    return handler;
}
} // namespace

VQHelpButton::VQHelpButton(QWidget *parent) : QPushButton(parent)
{
    setText(QStringLiteral("?"));
    setFixedSize(21, 21);
}

void VQHelpButton::setUrlOpenerForTesting(std::function<bool(const QUrl &)> handler) { opener() = std::move(handler); }

bool VQHelpButton::openUrl() const
{
    if (url_.isEmpty())
        return false;
    const QUrl address(url_, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Strict parsing leaves a malformed address invalid instead of repairing it. A file: address
    // fails on its scheme, and a web scheme without a host fails too.
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (opener())
        return opener()(address);
    return QDesktopServices::openUrl(address);
}

// The base class is not called, so the mouse neither presses the button down nor makes it emit
// clicked().
void VQHelpButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    openUrl();
}

void VQHelpButton::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
