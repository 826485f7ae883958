/*
 * Turns one interface row into the texts, image names and rates that a chooser's cell shows, and
 * keeps nothing about a row between calls. Each result is read from the row afresh, so a caller
 * has to ask again after the row changes. Rates take two steps: rateText() makes the number with
 * its arrow, then attributedRateString() sets the fonts. The tool tip instead joins plain lines,
 * using the speed, address and status helpers, and takes its score from CAInterfaceRanking.
 */
#include "CAInterfaceDisplay.h"

#include "CAInterfaceRanking.h"
#include "GraphDataArray.h"
#include "ViewPalette.h"

#include <QMetaObject>
#include <QObject>
#include <QRegularExpression>
#include <cmath>

namespace {
// An invalid or null variant gives a null string, so callers can search or join the result without
// testing it first.
QString text(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

QVariantMap friendlyNamesOf(QObject *owner)
{
    QVariantMap names;
    // The method is looked up by name, so the owner can be any QObject; one without it gives an
    // empty map. The direct connection runs the call in this thread, so the map is filled before
    // the return.
    if (owner && owner->metaObject()->indexOfMethod("getFriendlyIfNamesList()") >= 0)
        QMetaObject::invokeMethod(owner, "getFriendlyIfNamesList", Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, names));
    return names;
}
} // namespace

AttributedText CAInterfaceDisplay::primaryText(const CAInterface &row)
{
    const QFont font = AttributedText::systemFont(13);
    const bool selected = row.isSelected();
    // The colours depend on the selection, so the title must be built again when the row is
    // selected or deselected.
    const QColor main = selected ? QColor(Qt::white) : ViewPalette::labelColor();
    std::optional<QString> friendly;
    // The test is for null, not empty: an empty full name still counts as a friendly name and
    // stops the lookup in the owner's list.
    if (!row.ifFullName().isNull()) {
        friendly = row.ifFullName();
    } else {
        const QVariantMap names = friendlyNamesOf(row.viewController());
        if (names.contains(row.ifDescr()))
            friendly = names.value(row.ifDescr()).toString();
    }
    AttributedText title;
    if (!friendly) {
        title.append(row.ifDescr(), font, main);
        return title;
    }
    // With the friendly name "Office" and the description "eth0" the title reads "Office (eth0)";
    // with an empty friendly name only " (eth0)" is left.
    const QString rest = QStringLiteral(" (%1)").arg(row.ifDescr());
    if (friendly->isEmpty()) {
        title.append(rest, font, main);
        return title;
    }
    title.append(*friendly, font, main);
    title.append(rest, font, selected ? QColor(Qt::white) : ViewPalette::secondaryLabelColor());
    return title;
}

QString CAInterfaceDisplay::secondaryText(const CAInterface &row)
{
    const QString ip = row.ipAddress();
    const std::optional<QString> internet = row.internetFacingIpAddress();
    // Qt compares null and empty strings as equal, so a row without an address is ruled out before
    // the comparison.
    if (!ip.isNull() && internet && ip == *internet)
        return QStringLiteral("Internet (%1)").arg(ip);
    if (!ip.isEmpty())
        return ip;
    if (!row.ifPhysAddress().isEmpty())
        return macAddressText(row.ifPhysAddress());
    return QStringLiteral("(no addresses)");
}

QString CAInterfaceDisplay::interfaceTypeIcon(const CAInterface &row)
{
    const QVariant type = row.ifType();
    // Only a text type is searched for names. A numeric type leaves typeText empty, so none of the
    // type tests below can match.
    const bool typeIsText = type.typeId() == QMetaType::QString && !type.isNull();
    const QString typeText = typeIsText ? type.toString() : QString();
    const QString descr = row.ifDescr();
    QString symbol;
    // The first match wins, so a wireless interface that also holds the Internet address shows
    // "wifi" and not "globe".
    if (!typeIsText || descr.isNull())
        symbol = QStringLiteral("arrow.left.arrow.right");
    else if (typeText.contains(QLatin1String("ieee80211")) || descr.contains(QLatin1String("wlan"))
             || descr.contains(QLatin1String("wifi")) || descr.contains(QLatin1String("wireless")))
        symbol = QStringLiteral("wifi");
    else if (typeText.contains(QLatin1String("softwareLoopback")))
        symbol = QStringLiteral("arrow.uturn.backward");
    else if (!row.ipAddress().isNull() && row.internetFacingIpAddress() && row.ipAddress() == *row.internetFacingIpAddress())
        symbol = QStringLiteral("globe");
    else
        symbol = QStringLiteral("arrow.left.arrow.right");
    if (typeText.contains(QLatin1String("AirPort")))
        symbol = QStringLiteral("wifi");
    // The tests from here on override the symbol chosen above, and the Ethernet test below comes
    // last, so it wins even over this one.
    if (row.interfaceType() == CAInterface::AutomaticRow)
        symbol = QStringLiteral("wand.and.stars");
    if (typeText.contains(QLatin1String("Ethernet")))
        return QStringLiteral("icon_dashboard_ethernet");
    return symbol;
}

std::optional<QString> CAInterfaceDisplay::statusIcon(const CAInterface &row)
{
    if (row.interfaceType() == CAInterface::AutomaticRow)
        return std::nullopt;
    const QString admin = text(row.ifAdminStatus());
    const QString oper = text(row.ifOperStatus());
    // Green needs traffic counted in both directions as well as a good status; a missing counter
    // counts as 0.
    if (row.ifInOctets().value_or(0) > 0 && row.ifOutOctets().value_or(0) > 0
        && admin.contains(QLatin1String("up"), Qt::CaseInsensitive)
        && (oper.contains(QLatin1String("up"), Qt::CaseInsensitive)
            || oper.contains(QLatin1String("dormant"), Qt::CaseInsensitive)))
        return QStringLiteral("icon_green_bullet");
    // Rows with traffic both ways have already returned, so yellow means up, with at least one
    // counter at zero or missing.
    if (admin == QLatin1String("up(1)") && oper == QLatin1String("up(1)"))
        return QStringLiteral("icon_yellow_bullet");
    if (oper == QLatin1String("down") || admin == QLatin1String("down"))
        return QStringLiteral("icon_grey_bullet");
    return QStringLiteral("icon_red_bullet");
}

QString CAInterfaceDisplay::rateText(std::optional<double> bytesPerSecond, bool inbound)
{
    const double value = bytesPerSecond.value_or(0);
    // Converting infinity or NaN to an integer is undefined, so both become 0. The fraction is cut
    // off, not rounded: 1536.9 gives 1536.
    const qint64 whole = std::isfinite(value) ? qint64(std::trunc(value)) : 0;
    return QStringLiteral("%1%2").arg(GraphDataArray::numberAsFormattedString(whole, 8),
                                      inbound ? QStringLiteral("↓") : QStringLiteral("↑"));
}

AttributedText CAInterfaceDisplay::attributedRateString(const QString &rate)
{
    AttributedText styled;
    styled.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The blank goes with the unit, so the two pieces join to the original text: "12.3 KB/s↓"
    // gives "12.3" and " KB/s↓".
    const qsizetype blank = rate.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        styled.append(rate, AttributedText::systemFont(12, true));
        return styled;
    }
    styled.append(rate.left(blank), AttributedText::systemFont(12, true));
    styled.append(rate.mid(blank), AttributedText::systemFont(10));
    return styled;
}

AttributedText CAInterfaceDisplay::inRate(const CAInterface &row)
{
    // The automatic row gets an empty text here, not a rate of zero.
    if (row.interfaceType() == CAInterface::AutomaticRow)
        return {};
    return attributedRateString(rateText(row.inBytesSec(), true));
}

AttributedText CAInterfaceDisplay::outRate(const CAInterface &row)
{
    if (row.interfaceType() == CAInterface::AutomaticRow)
        return {};
    return attributedRateString(rateText(row.outBytesSec(), false));
}

QString CAInterfaceDisplay::toolTipForSnmpInterface(const CAInterface &row)
{
    // A missing counter leaves its line blank, while a missing rate is shown as zero.
    auto number = [](std::optional<quint64> value) { return value ? QString::number(*value) : QString(); };
    auto rate = [](std::optional<double> value) {
        const double v = value.value_or(0);
        return GraphDataArray::numberAsFormattedString(std::isfinite(v) ? qint64(std::trunc(v)) : 0, 10);
    };
    // Joined piece by piece: device texts may hold "%" signs of their own.
    const QStringList lines {
        QStringLiteral("Name: ") + row.ifDescr(),
        QStringLiteral("Type: ") + text(row.ifType()),
        QStringLiteral("Speed: ") + linkSpeedText(row),
        QStringLiteral("IP Address: ") + row.ipAddress(),
        QStringLiteral("MTU: ") + text(row.ifMtu()),
        QStringLiteral("Admin Status: ") + statusText(row.ifAdminStatus()),
        QStringLiteral("Operational Status: ") + statusText(row.ifOperStatus()),
        QStringLiteral("Physical Address: ") + macAddressText(row.ifPhysAddress()),
        QStringLiteral("In Octets: ") + number(row.ifInOctets()),
        QStringLiteral("Out Octets: ") + number(row.ifOutOctets()),
        QStringLiteral("In Bytes/Sec: ") + rate(row.inBytesSec()),
        QStringLiteral("Out Bytes/Sec: ") + rate(row.outBytesSec()),
        QStringLiteral("High-Capacity Counters: ") + row.hcCounters(),
        QStringLiteral("Score: %1 stars").arg(CAInterfaceRanking::wholeScore(row) / 10),
    };
    return lines.join(QLatin1Char('\n'));
}

QString CAInterfaceDisplay::linkSpeedText(const CAInterface &row)
{
    constexpr double Saturated = 4294967295.0;
    double bits = CAInterfaceRanking::leadingNumber(row.ifSpeed());
    const double high = CAInterfaceRanking::leadingNumber(row.ifHighSpeed());
    // With ifSpeed at 4294967295 and ifHighSpeed at 10000 this gives 1e10 bits, which three
    // divisions below turn into "10 Gbit/s". If ifHighSpeed is 0, the saturated value is kept and
    // reads "4.3 Gbit/s".
    if (bits >= Saturated && high > 0)
        bits = high * 1e6;
    // The negated comparison also catches NaN, for which "bits <= 0" would be false.
    if (!(bits > 0) || !std::isfinite(bits))
        return QString();
    static const char *const units[] = {"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "Tbit/s"};
    int step = 0;
    // The limit of 4 keeps the index inside units; larger speeds stay in Tbit/s with a larger
    // number.
    while (bits >= 1000 && step < 4) {
        bits /= 1000;
        ++step;
    }
    const double rounded = std::round(bits * 10) / 10;
    const QString number = rounded == std::trunc(rounded) ? QString::number(qint64(rounded))
                                                          : QString::number(rounded, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[step]);
}

QString CAInterfaceDisplay::macAddressText(const QString &address)
{
    // At least six groups are needed and more are accepted. Text that does not match goes back as
    // it came, without trimming.
    static const QRegularExpression bytes(QStringLiteral("^[0-9A-Fa-f]{1,2}(:[0-9A-Fa-f]{1,2}){5,}$"));
    if (!bytes.match(address.trimmed()).hasMatch())
        return address;
    QStringList parts = address.trimmed().split(QLatin1Char(':'));
    for (QString &part : parts)
        part = part.rightJustified(2, QLatin1Char('0')).toLower();
    return parts.join(QLatin1Char(':'));
}

QString CAInterfaceDisplay::statusText(const QVariant &status)
{
    const QString raw = text(status).trimmed();
    // Here the word in the text decides, whatever the number in brackets: "dormant(5)" gives
    // "dormant".
    static const QRegularExpression enumerated(QStringLiteral("^([A-Za-z]+)\\(\\d+\\)$"));
    if (const QRegularExpressionMatch match = enumerated.match(raw); match.hasMatch())
        return match.captured(1);
    // The order matters, because a status number is used as a position in this list, counted from
    // 1.
    static const QStringList words{QStringLiteral("up"),      QStringLiteral("down"),
                                   QStringLiteral("testing"), QStringLiteral("unknown"),
                                   QStringLiteral("dormant"), QStringLiteral("notPresent"),
                                   QStringLiteral("lowerLayerDown")};
    bool ok = false;
    const int number = raw.toInt(&ok);
    // The status 2 reads words.at(1), "down". Numbers outside 1 to 7 fall through and are shown as
    // they are.
    if (ok && number >= 1 && number <= int(words.size()))
        return words.at(number - 1);
    return raw;
}
