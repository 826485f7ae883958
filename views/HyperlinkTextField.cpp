/*
 * Styles a label as a link and hands its address to a replaceable opener on a mouse press.
 */
#include "HyperlinkTextField.h"

#include "Configuration.h"
#include "ViewPalette.h"

#include <QDesktopServices>
#include <QMouseEvent>

HyperlinkTextField::HyperlinkTextField(QWidget *parent)
    : QLabel(parent), opener_([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    setCursor(Qt::PointingHandCursor);
}

// The constructor sets only the cursor; the underline and link colour appear once this has been
// called.
void HyperlinkTextField::awakeFromNib()
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ViewPalette::toQColor(Configuration::linkTextColor()));
    setPalette(p);
    setTextFormat(Qt::PlainText);
}

QUrl HyperlinkTextField::url() const
{
    const QUrl url(href_, QUrl::StrictMode);
    // The scheme test matters because a relative address such as "help/index.html" is valid to
    // QUrl, yet has no scheme.
    if (href_.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return QUrl();
    return url;
}

void HyperlinkTextField::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QUrl address = url();
    if (!address.isEmpty() && opener_)
        opener_(address);
}
