#pragma once

#include "NetnsChain.h"

#include <QString>
#include <gtest/gtest.h>

// Builds the namespace chain once per test process and moves the main thread
// (and with it every thread the tests start) into its host namespace; hop
// probes go towards the chain's far end. Without root, or when the chain
// cannot be made, chain stays null and error says why.
class NetnsChainEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

    static inline NetnsChain *chain = nullptr;
    static inline QString error;
};
