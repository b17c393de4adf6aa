#pragma once

#include "support/ViewManagers.h"
#include "views/mainwindow/ContentView.h"

#include <gtest/gtest.h>

#include <memory>

// The application's shared managers, an empty library and first-run settings;
// the main window over them is made and shown on first use.
class ShellFixture : public ::testing::Test, protected ViewManagers {
protected:
    void SetUp() override;

    ContentView& window();
    // A finished meeting saved in the library, as the store now holds it.
    Recording saved(const QString& title);

    std::unique_ptr<ContentView> m_window;
};
