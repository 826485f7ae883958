/*
 * Renders a hop as tagged lines; reusing %1 puts the name in both tags.
 */
#include "TRXHop.h"

QString TRXHop::description() const
{
    const QString name = QStringLiteral("TRXHop");
    return QStringLiteral("<%1>\n[ttl]:%2\n[hostAddress]:%3\n[elapsedTime]:%4\n</%1>")
        .arg(name)
        .arg(ttl_)
        .arg(hostAddress_)
        .arg(QString::asprintf("%0.6f", elapsedTime_));
}
