#pragma once

#include <QString>
#include <QStringList>

// Finds the programs Corvane runs besides itself: the enabler, the root
// helper and the network-quality tool. A program is looked for beside the
// running binary, then, when the running binary belongs to the build tree it
// was built in, where that tree builds the program, then where it is
// installed. The root helper is the exception: pkexec matches the polkit
// action by the helper's installed path, so the installed copy goes first
// and a build-tree copy is used only where none is installed.
class HelperProgramLocator
{
public:
    enum class Program { enabler, agentHelper, networkQualityTool };

    // The places the program is looked for, in order; the build tree only
    // for a binary inside it.
    struct Places {
        QString applicationDirectory;  // where the running binary is
        QString buildRoot;             // the build tree this code was built in
        QString builtPath;             // where that tree builds the program
        QString installedPath;         // where installing puts it
    };

    HelperProgramLocator() = delete;

    static QString fileName(Program program);
    // The running binary's and this build's places for the program.
    static Places places(Program program);
    static QStringList candidates(Program program, const Places &places);
    // The first executable candidate; empty when there is none.
    static QString locate(Program program);
    static QString locate(Program program, const Places &places);
    // Where the installed copy would be (whether or not it exists).
    static QString installedPath(Program program);
    // The first executable candidate, else the installed path (for a command
    // that names it, or the error text of one that cannot start).
    static QString locateOrInstalled(Program program);
};
