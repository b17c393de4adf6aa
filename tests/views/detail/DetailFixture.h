#pragma once

#include "ViewTestSupport.h"

#include "support/TestFolders.h"
#include "support/ViewManagers.h"
#include "views/detail/RecordingDetailView.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// The managers the detail screen works with, over an empty library.
class DetailFixture : public ::testing::Test, protected ViewManagers {
protected:
    void SetUp() override { QDir(store.libraryFolder()).removeRecursively(); }

    // Saves the meeting and shows its detail screen.
    RecordingDetailView& show(const Recording& recording)
    {
        store.save(recording);
        view = std::make_unique<RecordingDetailView>(*store.recording(recording.id), shared);
        view->resize(900, 700);
        view->show();
        return *view;
    }
    // Hands the view the store's newest value, as the main window does.
    void redraw(const QUuid& id) { view->setRecording(*store.recording(id)); }

    std::unique_ptr<RecordingDetailView> view;
};
