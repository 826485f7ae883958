/*
 * Drives HelperProgramLocator with real files in temporary folders. Each round lays out a root
 * with a build tree, an install prefix and a folder for the running binary, puts programs in some
 * of those places, and compares the path from locate() with the one the rules call for. The first
 * two tests hand locate() made-up Places, so their result doesn't depend on the machine's own
 * installation. The last one asks places() for the real ones of this build.
 */
#include "HelperProgramLocator.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Program = HelperProgramLocator::Program;

// A build tree with an app folder and a built program, an install folder,
// and a folder outside the tree (an installed Corvane).
struct Layout {
    // The other paths are derived from this one, so a layout with a root of its own shares no
    // files with another.
    QString root;
    QString buildRoot() const { return root + QStringLiteral("/build"); }
    QString appDirectory() const { return buildRoot() + QStringLiteral("/app"); }
    // The extra "sub" folder keeps this path apart from the one beside the binary in build/app, so
    // a result shows which of the two places was chosen.
    QString builtPath(Program p) const
    {
        return buildRoot() + QStringLiteral("/sub/") + HelperProgramLocator::fileName(p);
    }
    QString installedPath(Program p) const
    {
        return root + QStringLiteral("/prefix/libexec/") + HelperProgramLocator::fileName(p);
    }
    QString outsideDirectory() const { return root + QStringLiteral("/prefix/bin"); }
};

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the test
// is marked failed but its body runs on.
void makeProgram(const QString &path, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write("#!/bin/sh\n");
    file.close();
    // The two modes differ in the owner's execute bit alone, so a file passed over for its mode is
    // passed over for that bit.
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// Each row creates the programs listed in "present" and names the place that must win. For "root
// helper: beside when neither", the binary sits in root/prefix/bin, outside root/build, so the
// built helper doesn't count although it exists; none is installed, and the one beside the binary
// is left.
TEST(HelperProgramLocatorTest, LooksBesideTheBinaryThenInItsBuildTreeThenInstalled)
{
    // The values double as indexes into paths below, so their order must match that array. none is
    // 0 and selects the empty string, the answer expected when nothing can be run.
    enum Where { none, beside, built, installed };
    struct Case {
        const char *name;
        Program program;
        bool binaryInBuildTree;
        std::vector<Where> present;
        Where expected;
    };
    const Case cases[] = {
        {"beside wins over built and installed", Program::enabler, true, {beside, built, installed}, beside},
        {"built when none beside", Program::enabler, true, {built, installed}, built},
        {"installed when nothing else", Program::networkQualityTool, true, {installed}, installed},
        {"built tool for a binary in the tree", Program::networkQualityTool, true, {built, installed}, built},
        {"a binary outside the tree never runs a built program", Program::networkQualityTool, false, {built}, none},
        {"outside the tree: installed", Program::enabler, false, {built, installed}, installed},
        {"nothing anywhere", Program::enabler, true, {}, none},
        // pkexec matches the polkit action by the installed path.
        {"root helper: installed first", Program::agentHelper, true, {beside, built, installed}, installed},
        {"root helper: built when not installed", Program::agentHelper, true, {built}, built},
        {"root helper: beside when neither", Program::agentHelper, false, {beside, built}, beside},
    };
    // Numbers the temporary folders, so programs made for one case can't be found by the next.
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout{TestSupport::tempPath(QStringLiteral("locator-%1").arg(index++))};
        const QString appDirectory = c.binaryInBuildTree ? layout.appDirectory() : layout.outsideDirectory();
        // Both folders exist in every case, even where no program is put in them, so the outcome
        // turns on the files and on where the binary lies.
        QDir().mkpath(appDirectory);
        QDir().mkpath(layout.buildRoot());
        const QString paths[] = {QString(), QDir(appDirectory).filePath(HelperProgramLocator::fileName(c.program)),
                                 layout.builtPath(c.program), layout.installedPath(c.program)};
        for (Where where : c.present)
            makeProgram(paths[where]);
        const HelperProgramLocator::Places places{appDirectory, layout.buildRoot(), layout.builtPath(c.program),
                                                  layout.installedPath(c.program)};
        EXPECT_EQ(HelperProgramLocator::locate(c.program, places), paths[c.expected]);
    }
}

// Puts an unusable entry in both places that come before the installed one for this program. The
// folder's name is spelled out and must equal fileName(Program::enabler), or it would not stand in
// the way at all.
TEST(HelperProgramLocatorTest, SkipsFilesThatCannotBeRunAndFolders)
{
    Layout layout{TestSupport::tempPath(QStringLiteral("locator-unrunnable"))};
    QDir().mkpath(layout.appDirectory());
    // A folder of the program's name beside the binary, a built file
    // without execute permission: the installed one is used.
    QDir().mkpath(QDir(layout.appDirectory()).filePath(QStringLiteral("corvane-enabler")));
    // The binary's folder is inside the build root, so only the missing execute bit rules this
    // file out.
    makeProgram(layout.builtPath(Program::enabler), false);
    makeProgram(layout.installedPath(Program::enabler));
    const HelperProgramLocator::Places places{layout.appDirectory(), layout.buildRoot(),
                                              layout.builtPath(Program::enabler), layout.installedPath(Program::enabler)};
    EXPECT_EQ(HelperProgramLocator::locate(Program::enabler, places), layout.installedPath(Program::enabler));
}

// This build's own places: the programs where this tree builds them, and
// the test binary (inside the tree) is offered them before the installed ones.
TEST(HelperProgramLocatorTest, ThisBuildNamesWhereItBuildsEachProgram)
{
    // Only the ends of the paths are fixed here, because the build root and the install prefix
    // differ from one build to the next. Each suffix starts with a slash, so a whole folder name
    // has to match.
    const struct {
        Program program;
        const char *builtSuffix;
        const char *installedSuffix;
    } programs[] = {
        {Program::enabler, "/enabler/corvane-enabler", "/bin/corvane-enabler"},
        {Program::agentHelper, "/enabler/corvane-agent-helper", "/libexec/corvane/corvane-agent-helper"},
        {Program::networkQualityTool, "/quality/tools/corvane-networkquality", "/libexec/corvane/corvane-networkquality"},
    };
    for (const auto &p : programs) {
        SCOPED_TRACE(p.builtSuffix);
        const HelperProgramLocator::Places places = HelperProgramLocator::places(p.program);
        EXPECT_EQ(places.applicationDirectory, QCoreApplication::applicationDirPath());
        // The added slash makes this a test for being inside the folder: with a build root of
        // /x/build, a path under /x/build2 would not pass.
        EXPECT_TRUE(places.builtPath.startsWith(places.buildRoot + QLatin1Char('/'))) << qPrintable(places.builtPath);
        EXPECT_TRUE(places.builtPath.endsWith(QLatin1String(p.builtSuffix))) << qPrintable(places.builtPath);
        EXPECT_TRUE(places.installedPath.endsWith(QLatin1String(p.installedSuffix))) << qPrintable(places.installedPath);
        EXPECT_TRUE(HelperProgramLocator::candidates(p.program, places).contains(places.builtPath));
    }
}
