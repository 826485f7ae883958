#pragma once

#include <QObject>
#include <QString>

// What a monitored target asks of its menu-bar view. The view owns this
// object. Main thread only; every operation does nothing here.
class StatusItemLink : public QObject
{
public:
    using QObject::QObject;
    ~StatusItemLink() override;

    virtual void setInRateText(const QString &text);
    virtual void setOutRateText(const QString &text);
    virtual void setInTotalText(const QString &text);
    virtual void setOutTotalText(const QString &text);
    virtual void setPingText(const QString &text);
    // Mark the view, and its mini graph, for display.
    virtual void markForDisplay();
    virtual void markMiniGraphForDisplay();
};
