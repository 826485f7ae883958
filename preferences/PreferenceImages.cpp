/*
 * Draws small icons in code from a fixed table that maps each name to a colour and either a filled
 * dot or a ringed character. pixmap() looks the name up and paints one image at the asked size,
 * and icon() calls it at three sizes to build a QIcon. Names match exactly, and one that is not in
 * the table yields a null image.
 */
#include "PreferenceImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {
struct Glyph {
    QColor color;
    QString text; // drawn in the middle; empty for a plain bullet
    bool bullet = false;
};

// Built on first call and kept for the life of the program. It returns a reference, so the
// constFind() and constEnd() calls in pixmap() work on the same hash and their iterators can be
// compared.
const QHash<QString, Glyph> &glyphs()
{
    static const QHash<QString, Glyph> table{
        {QStringLiteral("icon_green_bullet"), {QColor(0x2e, 0xb8, 0x3f), {}, true}},
        {QStringLiteral("icon_yellow_bullet"), {QColor(0xf0, 0xb4, 0x1e), {}, true}},
        {QStringLiteral("icon_red_bullet"), {QColor(0xe0, 0x3a, 0x2f), {}, true}},
        {QStringLiteral("icon_grey_bullet"), {QColor(0x9a, 0x9a, 0x9a), {}, true}},
        {QStringLiteral("globe"), {QColor(0x2f, 0x6f, 0xd6), QStringLiteral("\u25CE")}},
        {QStringLiteral("arrow.up.and.down.circle"), {QColor(0x55, 0x55, 0x5a), QStringLiteral("\u21C5")}},
        {QStringLiteral("arrow.left.and.right.circle"), {QColor(0x55, 0x55, 0x5a), QStringLiteral("\u21C4")}},
        {QStringLiteral("icon_notification"), {QColor(0x4a, 0x7b, 0xd0), QStringLiteral("!")}},
        {QStringLiteral("icon_email"), {QColor(0x4a, 0x7b, 0xd0), QStringLiteral("@")}},
        {QStringLiteral("icon_script"), {QColor(0x4a, 0x7b, 0xd0), QStringLiteral(">")}},
        {QStringLiteral("icon_badge_snmp_large"), {QColor(0x3c, 0x8c, 0x5a), QStringLiteral("S")}},
        {QStringLiteral("icon_connectioninterupted_24"), {QColor(0xe0, 0x3a, 0x2f), QStringLiteral("\u00D7")}},
        {QStringLiteral("icon_connectionrestored_24"), {QColor(0x2e, 0xb8, 0x3f), QStringLiteral("\u2713")}},
        {QStringLiteral("icon_slightcongestion_24"), {QColor(0xc8, 0x8a, 0x00), QStringLiteral("~")}},
        {QStringLiteral("icon_heavycongestion_24"), {QColor(0xb8, 0x2a, 0x10), QStringLiteral("\u2248")}},
        {QStringLiteral("icon_computerscreen_16"), {QColor(0x55, 0x55, 0x5a), QStringLiteral("\u25A1")}},
        {QStringLiteral("icon_emailatsymbol_16"), {QColor(0x55, 0x55, 0x5a), QStringLiteral("@")}},
        {QStringLiteral("icon_url_16"), {QColor(0x55, 0x55, 0x5a), QStringLiteral("\u2197")}},
    };
    return table;
}
} // namespace

bool PreferenceImages::isKnown(const QString &name) { return glyphs().contains(name); }

QPixmap PreferenceImages::pixmap(const QString &name, int size)
{
    const auto it = glyphs().constFind(name);
    if (it == glyphs().constEnd() || size <= 0)
        return QPixmap();
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents, so without this fill the corners around the circle
    // could show stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, size - 2, size - 2);
    if (it->bullet) {
        // Insets the dot by 15% of the size on each side. At size 16 the box is 14 wide and the
        // inset 2.4, which leaves a dot 9.2 wide.
        const QRectF dot = box.adjusted(size * 0.15, size * 0.15, -size * 0.15, -size * 0.15);
        painter.setPen(QPen(it->color.darker(130), 1));
        painter.setBrush(it->color);
        painter.drawEllipse(dot);
        return pixmap;
    }
    painter.setPen(QPen(it->color, qMax(1.0, size / 14.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    QFont font = painter.font();
    // At size 16 this gives int(9.92) = 9 pixels. The floor of 6 takes effect below size 10.
    font.setPixelSize(qMax(6, int(size * 0.62)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, it->text);
    return pixmap;
}

QIcon PreferenceImages::icon(const QString &name)
{
    QIcon icon;
    // An unknown name adds no pixmap at any size, so the returned icon stays null.
    for (int size : {16, 24, 32})
        if (const QPixmap p = pixmap(name, size); !p.isNull())
            icon.addPixmap(p);
    return icon;
}
