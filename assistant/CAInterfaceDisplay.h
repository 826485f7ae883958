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

    // A rate text ("12.3 KB/s↓") in the assistant's rate style: right-aligned,
    // bold 12 points up to the first blank, the unit in regular 10 points.
    static AttributedText attributedRateString(const QString &text);
    // The formatted rate of bytes per second with an arrow ("%@↓" or "%@↑").
    static QString rateText(std::optional<double> bytesPerSecond, bool inbound);
};
