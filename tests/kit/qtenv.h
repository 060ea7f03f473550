/*
 * Registers a GoogleTest global environment that, before the first test, creates a QApplication
 * unless one exists, keeps it running when its last window closes, and calls kit::Init; argc and
 * argv are static because QApplication needs them valid for its whole life.
 */
#pragma once
// One QApplication for a GoogleTest program (GUI tests run under Xvfb).
#include "kit/resources.h"

#include <QApplication>
#include <gtest/gtest.h>

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velmo-test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        kit::Init();
    }
};

inline ::testing::Environment* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
