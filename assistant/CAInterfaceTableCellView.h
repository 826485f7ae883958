#pragma once

#include "CAInterface.h"

#include <QWidget>
#include <functional>

class AttributedTextLabel;
class BandwidthMiniGraph;
class QLabel;
class QListWidget;

// The cell of one interface row: kind and status images, title, subtitle,
// live mini graph and rates. bind() reads the row's bound values; the page
// sets the title (after the row's selection), the graph and the colours.
class CAInterfaceTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit CAInterfaceTableCellView(QWidget *parent = nullptr);

    void bind(const CAInterfaceRef &row);

    // Gives a list one cell per row, bound to it, in order (signals blocked);
    // fill then colours each cell for its row number.
    static void reloadList(QListWidget *list, const CAInterfaceList &rows,
                           const std::function<void(CAInterfaceTableCellView *, int)> &fill);
    // The cell of a list's row, or null.
    static CAInterfaceTableCellView *cellOf(const QListWidget *list, int row);
    CAInterfaceRef objectValue() const { return row_; }

    BandwidthMiniGraph *miniGraph() const { return miniGraph_; }
    AttributedTextLabel *textPrimary() const { return primary_; }
    QLabel *textSecondary() const { return secondary_; }
    AttributedTextLabel *textInboundRate() const { return inRate_; }
    AttributedTextLabel *textOutboundRate() const { return outRate_; }
    QLabel *imageStatus() const { return statusImage_; }
    QLabel *imageInterface() const { return interfaceImage_; }

private:
    CAInterfaceRef row_;
    BandwidthMiniGraph *miniGraph_ = nullptr;
    AttributedTextLabel *primary_ = nullptr;
    QLabel *secondary_ = nullptr;
    AttributedTextLabel *inRate_ = nullptr;
    AttributedTextLabel *outRate_ = nullptr;
    QLabel *statusImage_ = nullptr;
    QLabel *interfaceImage_ = nullptr;
};
