// The entry point of korvel_e2e_tests: the ports and processes need an event
// loop, so a QCoreApplication exists for the whole run. Every run of the
// programs records its chips in the production database of the
// application-data folder: the tests get a folder of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) return 1;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
