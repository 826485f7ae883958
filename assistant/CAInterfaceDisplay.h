#pragma once

#include "AttributedText.h"
#include "CAInterface.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// What an interface chooser's cell shows for one row: its title, subtitle,
// kind and status images (by name, drawn by AssistantImages), live rates and
// its detail text. Main thread.
class CAInterfaceDisplay
{
public:
    CAInterfaceDisplay() = delete;

    // The title; the friendly name comes from the row's full name or from the
    // owner's friendly-name list ("getFriendlyIfNamesList").
    static AttributedText primaryText(const CAInterface &row);
    static QString secondaryText(const CAInterface &row);
    static QString interfaceTypeIcon(const CAInterface &row);
    static std::optional<QString> statusIcon(const CAInterface &row);
    static AttributedText inRate(const CAInterface &row);
    static AttributedText outRate(const CAInterface &row);
    static QString toolTipForSnmpInterface(const CAInterface &row);

    // The link speed in bits per second: ifHighSpeed (Mbit/s) when ifSpeed
    // saturates at 2^32 - 1 and ifHighSpeed is set, else ifSpeed; "10 Gbit/s",
    // "100 Mbit/s", "2.5 Gbit/s". Empty when the row reports no speed.
    static QString linkSpeedText(const CAInterface &row);
    // A hardware address with two hex digits per byte, colon-separated
    // ("2:0:0:0:0:63" gives "02:00:00:00:00:63"); other texts unchanged.
    static QString macAddressText(const QString &address);
    // An interface status in words: "up(1)" and 1 give "up", "down(2)" and 2
    // "down", and so on through the IF-MIB enumeration.
    static QString statusText(const QVariant &status);

    // A rate text ("12.3 KB/s↓") in the assistant's rate style: right-aligned,
    // bold 12 points up to the first blank, the unit in regular 10 points.
    static AttributedText attributedRateString(const QString &text);
    // The formatted rate of bytes per second with an arrow ("%@↓" or "%@↑").
    static QString rateText(std::optional<double> bytesPerSecond, bool inbound);
};
