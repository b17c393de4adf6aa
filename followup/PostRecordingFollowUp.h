#pragma once

#include <QCoroTask>

class CaptureManager;
class ModelPreferences;
class NotesManager;
class RecordingStore;
class TranscriptionManager;

// What pressing Stop sets going, strictly in order: stop and finalize the
// capture, transcribe the finished meeting, and, when "autoGenerateNotes" is
// on and the stored transcript is not empty, generate its notes. It works on
// the finished meeting's id, so a new capture may start meanwhile.
QCoro::Task<> runPostRecordingFollowUp(CaptureManager& capture, RecordingStore& store,
                                       TranscriptionManager& transcription, NotesManager& notes,
                                       const ModelPreferences& preferences);
