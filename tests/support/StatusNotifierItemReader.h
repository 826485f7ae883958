#pragma once

#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QString>

// A StatusNotifierItem read over the session bus as the tray host reads it:
// its pictures (IconPixmap), its tool tip and its Activate call. The item is
// named as the watcher lists it (":1.N/StatusNotifierItem").
class StatusNotifierItemReader
{
public:
    StatusNotifierItemReader() = default;
    explicit StatusNotifierItemReader(const QString &item);

    // Every picture of IconPixmap: (width, height, ARGB32 in network order) each.
    QList<QImage> iconPixmaps() const;
    // The square picture of that side; null when the item offers none.
    QImage icon(int side) const;
    // The tool tip's title and text, joined by a line break.
    QString toolTip() const;
    bool activate(int x, int y) const;

private:
    QDBusArgument property(const QString &name) const;
    static QList<QImage> readPixmaps(const QDBusArgument &argument);

    QString service_;
    QString path_;
};
