/*
 * Sets up the shared namespace chain before the tests and publishes it only once it is built and
 * entered.
 */
#include "NetnsChainEnvironment.h"

#include "Configuration.h"
#include "QualityKeys.h"

#include <unistd.h>

void NetnsChainEnvironment::SetUp()
{
    if (::geteuid() != 0) {
        error = QStringLiteral("needs root to create network namespaces");
        return;
    }
    auto *made = new NetnsChain;
    // create() explains its own failures, so an empty error means enter() failed. Deleting made
    // removes whatever was built.
    if (!made->create(&error) || !made->enter()) {
        if (error.isEmpty())
            error = QStringLiteral("could not enter the host namespace");
        delete made;
        return;
    }
    chain = made;
    Configuration::set(QualityKeys::ConnectionQualityTracerouteAddress, NetnsChain::FarEndAddress);
}

void NetnsChainEnvironment::TearDown()
{
    delete chain;
    chain = nullptr;
}

namespace {
// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
const auto *environment = ::testing::AddGlobalTestEnvironment(new NetnsChainEnvironment);
}
