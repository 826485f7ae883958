#pragma once

#include "TargetTile.h"

#include <QPointer>
#include <memory>

class QLabel;
class QWidget;

// The tile used until the real tiles are installed through
// MainWindowServices: one row with the target's name and status text.
class PlainTargetTile : public TargetTile
{
public:
    PlainTargetTile(const std::shared_ptr<MonitoredTarget> &target, bool detailed);
    ~PlainTargetTile() override;

    QWidget *widget() const override;
    int itemHeight() const override;
    std::shared_ptr<MonitoredTarget> monitoredTarget() const override;
    void refresh() override;

    static constexpr int DetailedHeight = 150;
    static constexpr int SummaryHeight = 44;

private:
    std::weak_ptr<MonitoredTarget> target_;
    bool detailed_;
    QPointer<QWidget> widget_;
    QLabel *nameLabel_ = nullptr;
    QLabel *statusLabel_ = nullptr;
};
