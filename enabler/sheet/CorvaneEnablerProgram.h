#pragma once

#include <QString>

// The enabler program (corvane-enabler), which configures and starts this
// machine's SNMP agent: the setting "CorvaneEnablerPath", else the program
// the helper-program locator finds (beside this one, in this build tree,
// installed), else the one on the PATH.
class CorvaneEnablerProgram
{
public:
    static constexpr const char *PathKey = "CorvaneEnablerPath";

    CorvaneEnablerProgram() = delete;

    // Empty when there is none.
    static QString path();
    // Starts it detached; false (logged) when it cannot be started.
    static bool start();
};
