#include <QApplication>
#include <gtest/gtest.h>

// GUI tests run with a QApplication (offscreen platform under the test
// runner) so widgets can be created and rendered into images.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
