#pragma once

#include <QString>
#include <mutex>

// One interface of an agent as the description walk finds it.
class SnmpIf
{
public:
    SnmpIf() = default;
    SnmpIf(qint32 index, const QString &description);

    qint32 interfaceIndex() const;
    void setInterfaceIndex(qint32 index);
    QString interfaceDescription() const;
    void setInterfaceDescription(const QString &description);

private:
    mutable std::mutex mutex;
    qint32 index = 0;
    QString description = QStringLiteral("New interface");
};
