/*
 * Builds, in declaration order, the full set of managers a meeting's detail screen needs. It gives
 * tests a way to show one saved meeting and to redraw it from the store. SetUp wipes the
 * recordings directory, so each test starts from an empty library. show saves the meeting first
 * and then builds the view from the store's copy, and redraw reads that copy again by id.
 */
#pragma once

#include "ViewTestSupport.h"

#include "capture/CaptureManager.h"
#include "chat/ChatManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/MapReduceProgress.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/TranscriptionManager.h"
#include "views/detail/RecordingDetailView.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// The managers the detail screen works with, over an empty library.
class DetailFixture : public ::testing::Test {
protected:
    void SetUp() override { QDir(Recording::recordingsDirectory()).removeRecursively(); }

    // Saves the meeting and shows its detail screen.
    RecordingDetailView& show(const Recording& recording)
    {
        store.save(recording);
        // Built from the store's copy rather than the argument, so the view starts from what was
        // saved; the dereference relies on the save having stored the meeting.
        view = std::make_unique<RecordingDetailView>(*store.recording(recording.id), capture, store, transcription,
                                                     notes, keys, chat, mapReduceProgress, preferences);
        view->resize(900, 700);
        view->show();
        return *view;
    }
    // Hands the view the store's newest value, as the main window does.
    void redraw(const QUuid& id) { view->setRecording(*store.recording(id)); }

    RecordingStore store;
    ModelPreferences preferences{SettingsStore::standard()};
    // Declared before the notes and chat managers because their engines take a reference to it,
    // and members are built in declaration order.
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    CaptureManager capture{preferences, CaptureDevices::system()};
    HttpClient http;
    TranscriptionManager transcription{http, preferences, {}};
    MapReduceProgress mapReduceProgress;
    NotesManager notes{NotesEngines{http, preferences, *systemModel, mapReduceProgress}};
    KeyStore keys;
    ChatManager chat{ChatEngines{http, preferences, *systemModel}};
    std::unique_ptr<RecordingDetailView> view;
};
