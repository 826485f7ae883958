/*
 * Turns an image name into a pixmap, painting it from vector shapes when the name is in a fixed
 * list and asking ImageAdditions otherwise. The list in isKnown() and the chain of branches in
 * pixmap() must agree, since the last branch has no test of its own. Shapes use fractions of the
 * requested size, so they scale, while the pixel ratio only affects the backing pixels. Nothing is
 * cached here: a listed name is painted anew on each call, with colours read from ViewPalette at
 * that moment.
 */
#include "AssistantImages.h"

#include "ImageAdditions.h"
#include "ViewPalette.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// A status colour as drawn: deep enough to stand out of the window's background (3:1).
QColor shown(const QColor &color)
{
    return ViewPalette::legibleOn(color, ViewPalette::windowBackgroundColor(), ViewPalette::MinimumGraphicContrast);
}

// An invalid colour means the name is not a bullet; pixmap() relies on that to choose between its
// bullet branch and the rest.
QColor bulletColor(const QString &name)
{
    if (name == QLatin1String("icon_green_bullet"))
        return shown(QColor(0x34, 0xC7, 0x59));
    if (name == QLatin1String("icon_yellow_bullet"))
        return shown(QColor(0xFF, 0xCC, 0x00));
    if (name == QLatin1String("icon_red_bullet"))
        return shown(QColor(0xFF, 0x3B, 0x30));
    if (name == QLatin1String("icon_grey_bullet"))
        return shown(QColor(0x8E, 0x8E, 0x93));
    return {};
}

void drawBadge(QPainter &p, qreal s, const QColor &color, const QString &label)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9), s * 0.2, s * 0.2);
    QFont font = p.font();
    // Labels of more than three characters get the smaller font to fit the badge: at size 32 a
    // four-letter label gets int(32 * 0.26) = 8 pixels, against int(32 * 0.32) = 10 for three
    // letters.
    font.setPixelSize(int(s * (label.size() > 3 ? 0.26 : 0.32)));
    font.setBold(true);
    p.setFont(font);
    // The rectangle was filled with no pen, which would also leave the text undrawn, so a pen is
    // set again.
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, label);
}

// A filled circle over the whole image, under a white mark.
void drawDisc(QPainter &p, qreal s, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, s, s));
}

// A ring with a plus inside, both stroked in one colour. The pen is centred on the ring's edge, so
// the stroke stays 0.1 - 0.04 = 0.06 of the size away from the border and is not clipped.
void drawPlusBadge(QPainter &p, qreal s, const QColor &color)
{
    p.setPen(QPen(color, s * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
    p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
}
} // namespace

// True for names painted here, false for one that only ImageAdditions might supply. Adding a name
// here without a branch in pixmap() makes it come out as the pair of arrows.
bool AssistantImages::isKnown(const QString &name)
{
    static const QStringList names {
        QStringLiteral("icon_green_bullet"), QStringLiteral("icon_yellow_bullet"), QStringLiteral("icon_red_bullet"),
        QStringLiteral("icon_grey_bullet"), QStringLiteral("icon_badge_snmp"), QStringLiteral("icon_badge_upnp"),
        QStringLiteral("icon_add_snmp_device"), QStringLiteral("icon_add_local_interface"),
        QStringLiteral("icon_ca_finalize_tick"), QStringLiteral("icon_ca_finalize_cross"),
        QStringLiteral("icon_ca_finalize_alert"), QStringLiteral("icon_dashboard_ethernet"), QStringLiteral("wifi"),
        QStringLiteral("globe"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow.left.arrow.right"),
        QStringLiteral("wand.and.stars"), QStringLiteral("icon_warning"), QStringLiteral("icon_tick"),
        QStringLiteral("icon_ok"), QStringLiteral("icon_exclamation")};
    return names.contains(name);
}

void AssistantImages::show(QLabel *label, const std::optional<QString> &name, int size)
{
    // The ratio is read at this moment; the label keeps the resulting pixmap until the next call.
    label->setPixmap(name ? pixmap(*name, size, label->devicePixelRatioF()) : QPixmap());
    label->setProperty("imageName", name.value_or(QString()));
}

QPixmap AssistantImages::pixmap(const QString &name, int size, double devicePixelRatio)
{
    if (!isKnown(name)) {
        const QImage shipped = ImageAdditions::imageNamed(name, QSize(size, size), devicePixelRatio);
        return shipped.isNull() ? QPixmap() : QPixmap::fromImage(shipped);
    }
    // The backing store holds size times ratio pixels, while the painter works in logical units:
    // size 32 at ratio 2 gives 64 by 64 pixels addressed as 0 to 32.
    QPixmap pix(QSize(size, size) * devicePixelRatio);
    pix.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so the parts no shape covers need clearing.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QColor ink = ViewPalette::secondaryLabelColor();
    const QColor bullet = bulletColor(name);
    // Bullets are recognised by their colour. The circle covers the middle 60 percent: at size 12
    // it runs from 2.4 to 9.6.
    if (bullet.isValid()) {
        p.setPen(QPen(bullet.darker(130), 1));
        p.setBrush(bullet);
        p.drawEllipse(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
    } else if (name == QLatin1String("icon_badge_snmp")) {
        drawBadge(p, s, shown(QColor(0x00, 0x7A, 0xFF)), QStringLiteral("SNMP"));
    } else if (name == QLatin1String("icon_badge_upnp")) {
        drawBadge(p, s, shown(QColor(0x58, 0x56, 0xD6)), QStringLiteral("UPnP"));
    } else if (name == QLatin1String("icon_add_snmp_device")) {
        drawPlusBadge(p, s, shown(QColor(0x00, 0x7A, 0xFF)));
    } else if (name == QLatin1String("icon_add_local_interface")) {
        drawPlusBadge(p, s, shown(QColor(0x34, 0xC7, 0x59)));
    } else if (name == QLatin1String("icon_ca_finalize_tick") || name == QLatin1String("icon_tick")
               || name == QLatin1String("icon_ok")) {
        drawDisc(p, s, shown(QColor(0x34, 0xC7, 0x59)));
        p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path(QPointF(s * 0.28, s * 0.52));
        path.lineTo(s * 0.44, s * 0.68);
        path.lineTo(s * 0.72, s * 0.34);
        // drawDisc left its colour as the brush, and drawPath fills even an open path.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    } else if (name == QLatin1String("icon_ca_finalize_cross")) {
        drawDisc(p, s, shown(QColor(0xFF, 0x3B, 0x30)));
        p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
        p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
    } else if (name == QLatin1String("icon_exclamation")) {
        drawDisc(p, s, shown(QColor(0xFF, 0x9F, 0x0A)));
        p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.24), QPointF(s * 0.5, s * 0.56));
        // With a round cap a point becomes a dot as wide as the pen.
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
    } else if (name == QLatin1String("icon_ca_finalize_alert") || name == QLatin1String("icon_warning")) {
        QPainterPath triangle(QPointF(s * 0.5, s * 0.05));
        triangle.lineTo(s * 0.95, s * 0.92);
        triangle.lineTo(s * 0.05, s * 0.92);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(shown(QColor(0xFF, 0x9F, 0x0A)));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.35), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
    } else if (name == QLatin1String("wifi")) {
        p.setPen(QPen(ink, s * 0.09, Qt::SolidLine, Qt::RoundCap));
        // Three arcs around one centre, with radii of 0.19, 0.33 and 0.47 of the size. Qt takes
        // angles in sixteenths of a degree, counter-clockwise from three o'clock, so each arc runs
        // from 45 to 135 degrees, above the centre.
        for (int i = 1; i <= 3; ++i) {
            const qreal r = s * 0.14 * i + s * 0.05;
            p.drawArc(QRectF(s * 0.5 - r, s * 0.8 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setBrush(ink);
        p.drawEllipse(QPointF(s * 0.5, s * 0.8), s * 0.05, s * 0.05);
    } else if (name == QLatin1String("globe")) {
        p.setPen(QPen(ink, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        p.drawEllipse(QRectF(s * 0.32, s * 0.1, s * 0.36, s * 0.8));
        p.drawLine(QPointF(s * 0.1, s * 0.5), QPointF(s * 0.9, s * 0.5));
    } else if (name == QLatin1String("arrow.uturn.backward")) {
        p.setPen(QPen(ink, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath path(QPointF(s * 0.3, s * 0.35));
        path.lineTo(s * 0.65, s * 0.35);
        // The arc starts at the top of its square, (0.65, 0.35), where the line ended, and turns
        // 180 degrees clockwise to (0.65, 0.75). If the two points differed, arcTo would add a
        // joining line.
        path.arcTo(QRectF(s * 0.45, s * 0.35, s * 0.4, s * 0.4), 90, -180);
        path.lineTo(s * 0.4, s * 0.75);
        p.drawPath(path);
        p.drawLine(QPointF(s * 0.3, s * 0.35), QPointF(s * 0.42, s * 0.22));
        p.drawLine(QPointF(s * 0.3, s * 0.35), QPointF(s * 0.42, s * 0.48));
    } else if (name == QLatin1String("wand.and.stars")) {
        p.setPen(QPen(ink, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.2, s * 0.85), QPointF(s * 0.65, s * 0.4));
        p.setPen(QPen(ink, s * 0.06, Qt::SolidLine, Qt::RoundCap));
        for (const QPointF &c : {QPointF(s * 0.75, s * 0.2), QPointF(s * 0.4, s * 0.2), QPointF(s * 0.8, s * 0.55)}) {
            p.drawLine(c - QPointF(s * 0.08, 0), c + QPointF(s * 0.08, 0));
            p.drawLine(c - QPointF(0, s * 0.08), c + QPointF(0, s * 0.08));
        }
    } else if (name == QLatin1String("icon_dashboard_ethernet")) {
        p.setPen(QPen(ink, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(s * 0.15, s * 0.25, s * 0.7, s * 0.55));
        p.drawRect(QRectF(s * 0.35, s * 0.8, s * 0.3, s * 0.1));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(s * (0.3 + 0.13 * i), s * 0.25), QPointF(s * (0.3 + 0.13 * i), s * 0.42));
    } else { // arrow.left.arrow.right
        p.setPen(QPen(ink, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(s * 0.15, s * 0.35), QPointF(s * 0.85, s * 0.35));
        p.drawLine(QPointF(s * 0.15, s * 0.35), QPointF(s * 0.3, s * 0.2));
        p.drawLine(QPointF(s * 0.15, s * 0.35), QPointF(s * 0.3, s * 0.5));
        p.drawLine(QPointF(s * 0.15, s * 0.65), QPointF(s * 0.85, s * 0.65));
        p.drawLine(QPointF(s * 0.85, s * 0.65), QPointF(s * 0.7, s * 0.5));
        p.drawLine(QPointF(s * 0.85, s * 0.65), QPointF(s * 0.7, s * 0.8));
    }
    return pix;
}
