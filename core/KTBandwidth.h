#pragma once

#include <QVariantList>

// The choice lists of the download-maximum, upload-maximum and graph-scale
// pop-up menus. Each row is a {"label", "value"} dictionary; "value" 0 is
// automatic, 1 custom (or, for the scale, the available bandwidth) and any
// other value a rate in bits per second. Rows are in menu order.
class KTBandwidth
{
public:
    KTBandwidth();

    QVariantList inBandwidthChoices() const { return inBandwidthChoices_; }
    void setInBandwidthChoices(const QVariantList &choices) { inBandwidthChoices_ = choices; }
    QVariantList outBandwidthChoices() const { return outBandwidthChoices_; }
    void setOutBandwidthChoices(const QVariantList &choices) { outBandwidthChoices_ = choices; }
    QVariantList graphScalingChoices() const { return graphScalingChoices_; }
    void setGraphScalingChoices(const QVariantList &choices) { graphScalingChoices_ = choices; }

private:
    QVariantList inBandwidthChoices_;
    QVariantList outBandwidthChoices_;
    QVariantList graphScalingChoices_;
};
