#pragma once

#include "languagemodels/NotesProvider.h"
#include "library/TranscriptSegment.h"

#include <QSet>

#include <memory>

class MapReduceProgress;

// Notes for a meeting too long for a small-context engine: the timed transcript
// is cut into sections of about 12 minutes, the base engine writes notes for
// each in turn (a failed section leaves a placeholder), then fuses them in one
// more call; when that fails the sections are merged without a model. Topics
// and action items are then tagged with the time range of the section they
// came from. Fewer than two sections go to the base engine unchanged. Runs on
// the main thread, one base call at a time; publishes its step on `progress`.
class MapReduceNotesProvider : public NotesProvider {
public:
    struct SectionResult {
        TranscriptChunk chunk;
        MeetingNotes notes;
    };

    MapReduceNotesProvider(std::unique_ptr<NotesProvider> base, QList<TranscriptSegment> segments,
                           SpeakerNames speakerNames, MapReduceProgress& progress);

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;

    static QString sectionHeader(const TranscriptChunk& chunk, const QStringList& establishedTerms);
    static QStringList establishedTerms(const MeetingNotes& notes);
    static QString combinePrompt(const std::optional<QString>& customInstructions, const QString& extra);
    static QString synthesisInput(const QList<SectionResult>& sections);
    static MeetingNotes mergeSectionsDeterministically(const QList<SectionResult>& sections, const QString& provider);
    static MeetingNotes tagTimeRanges(MeetingNotes notes, const QList<SectionResult>& sections);
    static QSet<QString> wordSet(const QString& text);

private:
    std::unique_ptr<NotesProvider> m_base;
    QList<TranscriptSegment> m_segments;
    SpeakerNames m_speakerNames;
    MapReduceProgress& m_progress;
};
