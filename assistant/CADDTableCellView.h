#pragma once

#include "CADiscoveredDevice.h"

#include <QWidget>

class AttributedTextLabel;
class BandwidthMiniGraph;
class QLabel;

// The cell of one entry in the device list: kind and status images, title,
// subtitle, and for a gateway its live mini graph and rates, for an SNMP
// agent its interface count. The bound views follow the entry on every
// bind(); the page sets visibility, colours and the graph.
class CADDTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit CADDTableCellView(QWidget *parent = nullptr);

    // Reads the entry's texts and images into the bound views.
    void bind(const CADiscoveredDeviceRef &entry);
    CADiscoveredDeviceRef objectValue() const { return entry_; }

    BandwidthMiniGraph *miniGraph() const { return miniGraph_; }
    QLabel *textTitle() const { return title_; }
    QLabel *textSecondary() const { return secondary_; }
    AttributedTextLabel *textInboundRate() const { return inRate_; }
    AttributedTextLabel *textOutboundRate() const { return outRate_; }
    QLabel *textRightSideText() const { return rightSide_; }
    QLabel *imageDeviceType() const { return typeImage_; }
    QLabel *imageStatus() const { return statusImage_; }

private:
    CADiscoveredDeviceRef entry_;
    BandwidthMiniGraph *miniGraph_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *secondary_ = nullptr;
    AttributedTextLabel *inRate_ = nullptr;
    AttributedTextLabel *outRate_ = nullptr;
    QLabel *rightSide_ = nullptr;
    QLabel *typeImage_ = nullptr;
    QLabel *statusImage_ = nullptr;
};
