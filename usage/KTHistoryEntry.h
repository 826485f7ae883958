#pragma once

#include <QDateTime>
#include <QString>

// One step of history read back from a store: its bounds (start included,
// end excluded) and whether a stored row or the running bucket contributed.
// The history window draws a step without data as a gap.
class KTHistoryEntry
{
public:
    KTHistoryEntry() = default;
    KTHistoryEntry(QDateTime startDate, QDateTime endDate);
    virtual ~KTHistoryEntry();

    QDateTime startDate() const { return startDate_; }
    QDateTime endDate() const { return endDate_; }
    void setStartDate(const QDateTime &date) { startDate_ = date; }
    void setEndDate(const QDateTime &date) { endDate_ = date; }
    bool haveData() const { return haveData_; }
    void setHaveData(bool value) { haveData_ = value; }

    virtual QString description() const;

private:
    QDateTime startDate_;
    QDateTime endDate_;
    bool haveData_ = false;
};
