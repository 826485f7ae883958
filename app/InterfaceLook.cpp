/*
 * Switches the whole application between the program's own style and palettes and the desktop's.
 * Call current() before the first apply() and keep its result: afterwards it would return the
 * program's own look. apply() can be repeated whenever the mode changes; it replaces the style
 * only where needed and sets the palette each time.
 */
#include "InterfaceLook.h"

#include "Configuration.h"
#include "ConfigurationKeys.h"
#include "IndicatorRingStyle.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

InterfaceLook::Desktop InterfaceLook::current()
{
    // The style is kept by name because QApplication deletes the old style when a new one is set,
    // so a pointer would dangle.
    return {QApplication::palette(), QApplication::style() ? QApplication::style()->name() : QString()};
}

void InterfaceLook::apply(const Desktop &desktop)
{
    const qint64 mode = Configuration::getInteger(Keys::InterfaceMode);
    const bool dark = Configuration::queryDarkMode();
    // Dark wins over the mode; mode 1 without dark gives the light palette, and everything else
    // falls through to the desktop's look.
    if (dark || mode == 1) {
        if (!qobject_cast<IndicatorRingStyle *>(QApplication::style()))
            QApplication::setStyle(new IndicatorRingStyle);
        // Must follow setStyle(), since lightPalette() starts from the current style's standard
        // palette.
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        return;
    }
    // An unknown style name makes create() return null; the current style then stays and only the
    // palette goes back.
    if (QApplication::style() && !desktop.styleName.isEmpty()
        && QApplication::style()->name().compare(desktop.styleName, Qt::CaseInsensitive) != 0)
        if (QStyle *style = QStyleFactory::create(desktop.styleName))
            QApplication::setStyle(style);
    QApplication::setPalette(desktop.palette);
}

QPalette InterfaceLook::darkPalette()
{
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea), dim(0x80, 0x80, 0x84);
    // The frame shades (light, mid, dark, shadow) derived from the button and window colours.
    QPalette p(window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    // White on the selection and links on the window reach 4.5:1.
    p.setColor(QPalette::Highlight, QColor(0x25, 0x63, 0xeb));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    p.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    // Comes last because setColor() without a group writes every group and would overwrite the
    // dimmed disabled text.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

QPalette InterfaceLook::lightPalette()
{
    QPalette p = QApplication::style()->standardPalette();
    // The disabled group keeps the style's own selection colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Highlight, QColor(0x2a, 0x6f, 0xb0));
    return p;
}
