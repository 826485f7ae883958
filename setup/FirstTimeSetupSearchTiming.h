#pragma once

// The router search's waits, in milliseconds (tests shorten them).
struct FirstTimeSetupSearchTiming {
    int tickMs = 1000;
    int refreshWaitMs = 5000; // between the first throughput pass and the second
    int timeoutMs = 15000;    // until the header reads "Search complete"
};
