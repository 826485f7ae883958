/*
 * Turns the texts and redraw requests sent to a menu-bar item into prefixed lines, so a test can
 * check value, kind and order together.
 */
#pragma once

#include "StatusItemLink.h"

#include <QStringList>

// A menu-bar view that writes every call it gets into a shared list of lines.
class RecordingStatusItem : public StatusItemLink
{
public:
    // The list is not owned and has to outlive this object; other recorders may append to it too.
    explicit RecordingStatusItem(QStringList *calls) : calls(calls) {}
    void setInRateText(const QString &t) override { calls->append("in rate " + t); }
    void setOutRateText(const QString &t) override { calls->append("out rate " + t); }
    void setInTotalText(const QString &t) override { calls->append("in total " + t); }
    void setOutTotalText(const QString &t) override { calls->append("out total " + t); }
    void setPingText(const QString &t) override { calls->append("ping " + t); }
    void markForDisplay() override { calls->append("status display"); }
    void markMiniGraphForDisplay() override { calls->append("mini graph display"); }

private:
    QStringList *calls;
};
