/*
 * Chains the work that follows a capture, awaiting each task before starting the next: the stop, a
 * read-back of the finished meeting, its transcription and, depending on a preference and on the
 * stored transcript, notes generation. Each early return ends the chain quietly, with no error.
 */
#include "followup/PostRecordingFollowUp.h"

#include "capture/CaptureManager.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "transcription/TranscriptionManager.h"

QCoro::Task<> runPostRecordingFollowUp(CaptureManager& capture, RecordingStore& store,
                                       TranscriptionManager& transcription, NotesManager& notes,
                                       const ModelPreferences& preferences)
{
    auto stopping = capture.stop(store);
    co_await stopping;
    const std::optional<Recording> finished = capture.currentRecording();
    // With no current recording after the stop, transcription and notes are both skipped.
    if (!finished)
        co_return;
    auto transcribing = transcription.transcribe(*finished, store, std::nullopt, std::nullopt);
    co_await transcribing;
    if (!preferences.autoGenerateNotes())
        co_return;
    // Notes read the meeting as the transcription stored it, not the copy kept above.
    const std::optional<Recording> stored = store.recording(finished->id);
    // A missing record, no transcript or an empty one all end the chain before notes are
    // generated.
    if (!stored || !stored->transcript || stored->transcript->isEmpty())
        co_return;
    auto generating = notes.generate(*stored, store);
    co_await generating;
}
