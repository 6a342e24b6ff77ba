/*
 * Runs every test under a QApplication with Qt's test-mode standard paths, after calling
 * giveProcessItsOwnHome.
 */
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "OwnHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kiro::test::giveProcessItsOwnHome();
    // The offscreen platform is used only when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
