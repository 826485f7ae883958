/*
 * Collects independent drawing helpers: contrasting colours, tinted icons and images, path copies,
 * widget snapshots and a text dump of a widget tree. They share no state, and the tinting and path
 * helpers return new values instead of altering their input.
 */
#include "DrawingAdditions.h"

#include "AtomicFileWrite.h"
#include "TintedIconEngine.h"
#include "ViewPalette.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <algorithm>

KTColor DrawingAdditions::contrastingColor(const KTColor &color, double amount)
{
    const QColor own = ViewPalette::toQColor(color);
    float h = 0, s = 0, b = 0, alpha = 0;
    own.getHsvF(&h, &s, &b, &alpha);
    if (h < 0)
        h = 0; // achromatic
    const float a = std::clamp(float(amount), 0.0f, 1.0f);
    // The new hue is the amount minus the old hue, so hues above the amount end at 0. For hue 0.2,
    // brightness 0.8 and amount 0.6 the result is hue 0.4 and brightness 0.5.
    const float hue = std::clamp(a - h, 0.0f, 1.0f);
    // Bright colours get darker and the others lighter; exactly 0.5 counts as dark and gets
    // lighter.
    const float brightness = std::clamp(b > 0.5f ? b - a / 2 : b + a / 2, 0.0f, 1.0f);
    return ViewPalette::fromQColor(QColor::fromHsvF(hue, s, brightness, alpha));
}

QIcon DrawingAdditions::tint(const QIcon &icon, const QColor &color)
{
    if (icon.isNull())
        return icon;
    // QIcon takes ownership of the engine, so it must not be deleted here.
    return QIcon(new TintedIconEngine(icon, color));
}

QImage DrawingAdditions::imageTintedWithColor(const QImage &image, const std::optional<QColor> &color)
{
    QImage copy = image.copy();
    if (!color || copy.isNull())
        return copy;
    // QPainter cannot paint on some formats, such as indexed ones, so the copy is converted first.
    copy = copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    // SourceIn takes the colour from the fill and scales it by the image's alpha, so transparent
    // parts stay transparent and soft edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), *color);
    painter.end();
    copy.setDevicePixelRatio(image.devicePixelRatio());
    return copy;
}

QPainterPath DrawingAdditions::cgPath(const QPainterPath &path)
{
    QPainterPath result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            result.moveTo(e.x, e.y);
        } else if (e.isLineTo()) {
            result.lineTo(e.x, e.y);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // Qt stores a cubic curve as three elements: the first control point, the second one
            // and the end point. The extra step of 2 skips the two already used.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            result.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
            i += 2;
        }
    }
    return result;
}

bool DrawingAdditions::saveAsImage(QWidget *view, const QString &path, const QByteArray &fileType)
{
    if (!view)
        return false;
    const QImage image = view->grab().toImage();
    // Encoding goes to memory first, so a failed grab or an unsupported format returns before
    // anything is written to the path.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, fileType.constData()))
        return false;
    return AtomicFileWrite::write(path, data);
}

QString DrawingAdditions::hierarchicalDescriptionOfView(QWidget *view, quint64 level)
{
    if (!view)
        return QString();
    // Level 0 is already indented by one tab, and each nesting level adds another.
    const QString indent(qsizetype(level + 1), QLatin1Char('\t'));
    QString title;
    const QVariant titleProperty = view->property("title");
    if (titleProperty.isValid())
        title = titleProperty.toString();
    else if (auto *button = qobject_cast<QAbstractButton *>(view))
        title = button->text();
    // An empty title still prints as a pair of quotes; the part is left out only for widgets that
    // have neither a title property nor a button text.
    const bool hasTitle = titleProperty.isValid() || qobject_cast<QAbstractButton *>(view);
    const QString titlePart = hasTitle ? QStringLiteral("\"%1\" ").arg(title) : QString();
    // Direct children only, since the recursion below reaches the deeper ones; a full search would
    // list them repeatedly.
    const QList<QWidget *> subviews = view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QString text = QStringLiteral("\n%1<%2: %3> %4(%5 subviews)")
                       .arg(indent, QString::fromLatin1(view->metaObject()->className()),
                            QStringLiteral("0x%1").arg(quintptr(view), 0, 16), titlePart)
                       .arg(subviews.size());
    for (QWidget *subview : subviews)
        text += hierarchicalDescriptionOfView(subview, level + 1);
    return text;
}
