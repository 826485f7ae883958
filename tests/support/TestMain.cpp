#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests run with a QCoreApplication so the main queue (the main thread's event
// loop) exists; tests pump it with TestSupport::waitUntil().
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
