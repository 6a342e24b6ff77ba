/*
 * Runs every test under a QCoreApplication, after calling giveProcessItsOwnHome.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "OwnHome.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed gtest's flags from argv, so QCoreApplication sees only
    // the rest.
    kiro::test::giveProcessItsOwnHome();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
