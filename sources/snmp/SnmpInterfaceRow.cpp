/*
 * Makes interface rows through a factory set at run time, or as plain rows when none is set.
 */
#include "SnmpInterfaceRow.h"

#include "SnmpPlainInterfaceRow.h"

#include <mutex>

namespace {
std::mutex factoryMutex;
SnmpInterfaceRow::Factory &factoryStorage()
{
    static SnmpInterfaceRow::Factory factory;
    return factory;
}
} // namespace

SnmpInterfaceRow::~SnmpInterfaceRow() = default;

void SnmpInterfaceRow::setFactory(Factory factory)
{
    std::lock_guard guard(factoryMutex);
    factoryStorage() = std::move(factory);
}

std::shared_ptr<SnmpInterfaceRow> SnmpInterfaceRow::create(const QVariantMap &attributes)
{
    // Copied under the lock and called outside it, so a factory may itself call create() or
    // setFactory() without deadlock.
    Factory factory;
    {
        std::lock_guard guard(factoryMutex);
        factory = factoryStorage();
    }
    if (factory)
        return factory(attributes);
    return std::make_shared<SnmpPlainInterfaceRow>(attributes);
}
