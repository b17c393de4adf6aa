/*
 * Chains the steps after a recording ends: stop and save the capture, transcribe it, and, when
 * automatic notes are on, generate notes from the stored transcript. Each step waits for the
 * previous one and stops early when its input is missing or empty.
 */
#include "app/PostRecordingFollowUp.h"

#include "capture/CaptureManager.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "transcription/TranscriptionManager.h"

QCoro::Task<> runPostRecordingFollowUp(CaptureManager& capture, RecordingStore& store,
                                       TranscriptionManager& transcription, NotesManager& notes)
{
    co_await capture.stop(store);
    const std::optional<Recording> finished = capture.currentRecording();
    if (!finished)
        co_return;
    co_await transcription.transcribe(*finished, store, std::nullopt, std::nullopt);
    if (!ModelPreferences::shared().autoGenerateNotes())
        co_return;
    // Notes read the meeting as the transcription stored it, not the copy kept above.
    const std::optional<Recording> stored = store.recording(finished->id);
    if (!stored || !stored->transcript || stored->transcript->isEmpty())
        co_return;
    co_await notes.generate(*stored, store);
}
