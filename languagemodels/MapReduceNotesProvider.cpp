/*
 * Writes notes for long meetings in several passes over a base provider. The stored transcript
 * segments are cut into sections of 720 seconds. Each section gets its own notes, with a header
 * naming its time range and the terms earlier sections established. A failed section is replaced
 * by placeholder notes so the loop can go on. The usable section notes are then rewritten as a
 * text digest, and the base provider synthesizes it into one set of notes. Items without times are
 * tagged with the section they best match by word overlap. If synthesis fails, the sections are
 * merged by fixed rules instead. Progress is reported throughout and cleared at the end.
 */
#include "languagemodels/MapReduceNotesProvider.h"

#include "languagemodels/HorizontalSpace.h"
#include "languagemodels/MapReduceProgress.h"
#include "languagemodels/NotesProviderError.h"
#include "library/TimeLabels.h"
#include "platform/Diagnostics.h"
#include "platform/Graphemes.h"
#include "platform/UserFacingError.h"


namespace {

// Section length in seconds passed to TranscriptChunk::chunks, that is 12 minutes.
constexpr double sectionSeconds = 720;
// With fewer chunks than this, map-reduce is skipped and the base provider sees the whole request
// once.
constexpr int fewestSections = 2;
// Caps the terms listed in a section header; later terms are dropped once the cap is reached.
constexpr int mostListedTerms = 20;
// Established terms must be 2 to 60 graphemes long, so a one-letter title or a sentence-long
// assignee is never listed.
constexpr int shortestTerm = 2;
constexpr int longestTerm = 60;
// Words shorter than 3 graphemes take no part in time-range matching.
constexpr int shortestTaggingWord = 3;
// Minimum Jaccard score (shared words over all words) for a section to count as a match.
constexpr double leastOverlap = 0.3;
// Digest limits: at most 6 topics per section and 3 bullets per topic reach the synthesis prompt.
constexpr int topicsPerSection = 6;
constexpr int bulletsPerTopic = 3;
// Progress values for the fallback merge and for tagging, both above the synthesis value
// count/(count+1).
constexpr double mergingFraction = 0.95;
constexpr double taggingFraction = 0.98;

// Marks sections whose generation threw; isPlaceholder recognises them by this exact summary text.
const QString placeholderSummary = QStringLiteral("[section brief unavailable]");
const QString area = QStringLiteral("mapreduce");

const QString synthesisInstructions = QStringLiteral(
    "=== MAP-REDUCE FINAL SYNTHESIS ===\n"
    "The input below is NOT a raw meeting transcript — it's already-extracted notes from each section of the meeting, "
    "formatted as \"SECTION N (time range) → summary/decisions/topics/etc.\"\n"
    "\n"
    "Your job: produce ONE final unified set of meeting notes for the WHOLE meeting by synthesizing the per-section briefs.\n"
    "\n"
    "Rules:\n"
    "- Merge duplicate or overlapping topics into single, richer topic entries.\n"
    "- Consolidate decisions and action items — if the same item appeared in multiple sections, list it once.\n"
    "- Preserve the briefing-quality depth: 5-10 topics with 4-8 specific factual bullets each.\n"
    "- Keep all language, no-invention, and anti-hallucination rules.\n"
    "- When a topic or action item spans multiple sections, prefer the section where it was MOST DISCUSSED.");

QString rangeLabel(const TimeRange& range)
{
    return formatTimestamp(range.start) + QStringLiteral(" – ") + formatTimestamp(range.end);
}

bool isPlaceholder(const MeetingNotes& notes)
{
    return notes.summary == placeholderSummary;
}

// A placeholder carries only the summary, time and provider; all its lists stay empty, so it adds
// nothing to the digest or the merge.
MeetingNotes placeholderNotes(const QString& provider)
{
    MeetingNotes notes;
    notes.summary = placeholderSummary;
    notes.generatedAt = QDateTime::currentDateTimeUtc();
    notes.provider = provider;
    return notes;
}

// Keeps the first form of each entry, comparing lower-cased texts.
void appendUnseen(QStringList& list, QSet<QString>& seen, const QStringList& entries)
{
    // The lower-cased text is the key, so "Ship beta" followed by "ship Beta" keeps only "Ship
    // beta", and the seen set carries over between sections.
    for (const QString& entry : entries) {
        if (!seen.contains(entry.toLower())) {
            seen.insert(entry.toLower());
            list.append(entry);
        }
    }
}

// The time range of the section whose item text overlaps `text` most (at least
// `leastOverlap`, earlier sections winning ties), or nothing.
template <typename SectionTexts>
std::optional<TimeRange> bestMatch(const QString& text, const QList<MapReduceNotesProvider::SectionResult>& sections,
                                   SectionTexts sectionTexts)
{
    // An empty word set (only short or non-letter words) matches nothing. Worked example: {ship,
    // beta, friday} against {ship, beta, monday} shares 2 of 4 words, a score of 0.5, which is at
    // least 0.3 and so is a match.
    const QSet<QString> words = MapReduceNotesProvider::wordSet(text);
    if (words.isEmpty())
        return std::nullopt;
    std::optional<TimeRange> best;
    double bestScore = 0;
    for (const MapReduceNotesProvider::SectionResult& section : sections) {
        for (const QString& candidate : sectionTexts(section.notes)) {
            const QSet<QString> candidateWords = MapReduceNotesProvider::wordSet(candidate);
            if (candidateWords.isEmpty())
                continue;
            const double shared = QSet<QString>(words).intersect(candidateWords).size();
            const double either = QSet<QString>(words).unite(candidateWords).size();
            const double score = shared / either;
            // The comparison is strict, so within one section the first candidate reaching the top
            // score also keeps it.
            if (score >= leastOverlap && (!best || score > bestScore)) {
                best = section.chunk.timeRange;
                bestScore = score;
            }
        }
    }
    return best;
}

}  // namespace

MapReduceNotesProvider::MapReduceNotesProvider(std::unique_ptr<NotesProvider> base, QList<TranscriptSegment> segments,
                                               SpeakerNames speakerNames, MapReduceProgress& progress)
    : m_base(std::move(base)), m_segments(std::move(segments)), m_speakerNames(std::move(speakerNames)),
      m_progress(progress)
{
}

QString MapReduceNotesProvider::providerName() const
{
    return m_base->providerName() + QStringLiteral(" · map-reduce");
}

QCoro::Task<MeetingNotes> MapReduceNotesProvider::generateNotes(NotesRequest request)
{
    // Sections come from the segments given at construction, not from request.transcript.
    const QList<TranscriptChunk> chunks = TranscriptChunk::chunks(m_segments, m_speakerNames, sectionSeconds);
    const qsizetype count = chunks.size();
    // The short path leaves progress untouched and lets base errors through unchanged.
    if (count < fewestSections) {
        auto whole = m_base->generateNotes(request);
        co_return co_await whole;
    }
    m_progress.clear();
    Diagnostics::print(area, QStringLiteral("starting — %1 chunks, base=%2").arg(count).arg(m_base->providerName()));

    QList<SectionResult> sections;
    QStringList terms;
    for (qsizetype i = 0; i < count; ++i) {
        const TranscriptChunk& chunk = chunks[i];
        // With 4 sections, progress reads 0, 0.2, 0.4 and 0.6 for the sections, then 0.8 for
        // synthesis.
        m_progress.set(QStringLiteral("Analyzing section %1 of %2…").arg(i + 1).arg(count), double(i) / double(count + 1));
        // Each section request copies the caller's request, swaps in the chunk's text, and adds
        // the header after any custom instructions.
        NotesRequest section = request;
        section.transcript = chunk.text;
        section.customInstructions = combinePrompt(request.customInstructions, sectionHeader(chunk, terms));
        // catch (...) takes every exception, so any failure of a section only logs it and inserts
        // a placeholder, and the loop goes on.
        std::exception_ptr failure;
        try {
            auto writing = m_base->generateNotes(section);
            MeetingNotes notes = co_await writing;
            // Terms pile up in section order with duplicates; sectionHeader trims them, removes
            // duplicates and applies the cap.
            terms << establishedTerms(notes);
            sections.append({chunk, std::move(notes)});
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Diagnostics::print(area, QStringLiteral("section %1 failed: %2 — using placeholder, continuing")
                                         .arg(i + 1)
                                         .arg(failureText(failure)));
            sections.append({chunk, placeholderNotes(m_base->providerName())});
        }
    }

    // A section is usable only when its summary is non-empty and is not the placeholder; when none
    // is usable, the whole run throws a decode failure.
    const bool anyUsable = std::any_of(sections.cbegin(), sections.cend(), [](const SectionResult& section) {
        return !section.notes.summary.isEmpty() && !isPlaceholder(section.notes);
    });
    if (!anyUsable) {
        throw NotesProviderError::decodeFailure(
            QStringLiteral("Every section failed to produce structured output (%1 chunks tried). Switch the notes engine "
                           "to Cloud in Settings → Engines & Keys for this meeting.")
                .arg(count));
    }

    m_progress.set(QStringLiteral("Synthesizing final notes from %1 sections…").arg(count),
                   double(count) / double(count + 1));
    // The digest replaces the transcript and the synthesis rules follow the caller's custom
    // instructions, so the base provider runs its usual notes call on section notes.
    NotesRequest synthesis = request;
    synthesis.transcript = synthesisInput(sections);
    synthesis.customInstructions = combinePrompt(request.customInstructions, synthesisInstructions);
    std::exception_ptr failure;
    try {
        auto reducing = m_base->generateNotes(synthesis);
        const MeetingNotes reduced = co_await reducing;
        m_progress.set(QStringLiteral("Tagging time ranges…"), taggingFraction);
        // Only items with no time range are tagged here; ranges the model already gave are kept.
        MeetingNotes result = tagTimeRanges(reduced, sections);
        m_progress.clear();
        Diagnostics::print(area, QStringLiteral("done — %1 topics, %2 action items")
                                     .arg(result.topics.size())
                                     .arg(result.actionItems.size()));
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    Diagnostics::print(area, QStringLiteral("reduce failed: %1 — falling back to deterministic merge").arg(failureText(failure)));
    m_progress.set(QStringLiteral("Merging sections deterministically…"), mergingFraction);
    // The " · merge" suffix sets fallback notes apart from synthesized ones, which carry whatever
    // provider name the base set.
    MeetingNotes merged = mergeSectionsDeterministically(sections, m_base->providerName() + QStringLiteral(" · merge"));
    m_progress.clear();
    co_return merged;
}

// The header is the section label and time range, then, after a blank line, up to 20 distinct
// trimmed terms joined by commas.
QString MapReduceNotesProvider::sectionHeader(const TranscriptChunk& chunk, const QStringList& establishedTerms)
{
    QStringList lines{
        QStringLiteral("=== MAP-REDUCE NOTE (section %1) ===").arg(chunk.indexLabel),
        QStringLiteral("This is ONE section of a longer meeting (time range %1). Produce structured notes for THIS "
                       "section only — don't summarize the whole meeting, just what's said in this section.")
            .arg(rangeLabel(chunk.timeRange)),
    };
    QStringList listed;
    for (const QString& term : establishedTerms) {
        const QString trimmed = trimmedHorizontally(term);
        // Duplicates are found by exact text after trimming, so "Budget" and "budget" are both
        // listed.
        if (!listed.contains(trimmed) && listed.size() < mostListedTerms)
            listed.append(trimmed);
    }
    if (!listed.isEmpty()) {
        lines << QString()
              << QStringLiteral("Already established in earlier sections (do NOT re-explain these — use the terms "
                                "as-is): ") + listed.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n'));
}

// Candidates are topic titles first, then non-empty assignees, and each is kept only if it is 2 to
// 60 graphemes long.
QStringList MapReduceNotesProvider::establishedTerms(const MeetingNotes& notes)
{
    QStringList candidates;
    for (const MeetingNotes::Topic& topic : notes.topics)
        candidates.append(topic.title);
    for (const MeetingNotes::ActionItem& item : notes.actionItems) {
        if (item.assignee && !item.assignee->isEmpty())
            candidates.append(*item.assignee);
    }
    QStringList terms;
    for (const QString& candidate : candidates) {
        const qsizetype length = graphemeCount(candidate);
        if (length >= shortestTerm && length <= longestTerm)
            terms.append(candidate);
    }
    return terms;
}

// Absent, empty or all-whitespace custom instructions yield `extra` alone; otherwise the trimmed
// custom text and `extra` are joined by a blank line.
QString MapReduceNotesProvider::combinePrompt(const std::optional<QString>& customInstructions, const QString& extra)
{
    const QString custom = customInstructions.value_or(QString()).trimmed();
    return custom.isEmpty() ? extra : custom + QStringLiteral("\n\n") + extra;
}

// Placeholder sections are skipped entirely. Each remaining section gives its label and range, its
// summary, its decisions, its action items with owner and due date when present, and its first
// topics and bullets, followed by a blank line.
QString MapReduceNotesProvider::synthesisInput(const QList<SectionResult>& sections)
{
    QStringList lines;
    for (const SectionResult& section : sections) {
        const MeetingNotes& notes = section.notes;
        if (isPlaceholder(notes))
            continue;
        lines << QStringLiteral("--- SECTION %1 (%2) ---").arg(section.chunk.indexLabel).arg(rangeLabel(section.chunk.timeRange))
              << QStringLiteral("SUMMARY: ") + notes.summary;
        if (!notes.decisions.isEmpty()) {
            lines << QStringLiteral("DECISIONS:");
            for (const QString& decision : notes.decisions)
                lines << QStringLiteral("- ") + decision;
        }
        if (!notes.actionItems.isEmpty()) {
            lines << QStringLiteral("ACTION ITEMS:");
            for (const MeetingNotes::ActionItem& item : notes.actionItems) {
                QString line = QStringLiteral("- ") + item.description;
                if (item.assignee && !item.assignee->isEmpty())
                    line += QStringLiteral(" (owner: ") + *item.assignee + QLatin1Char(')');
                if (item.due && !item.due->isEmpty())
                    line += QStringLiteral(" (due: ") + *item.due + QLatin1Char(')');
                lines << line;
            }
        }
        if (!notes.topics.isEmpty()) {
            lines << QStringLiteral("TOPICS:");
            for (const MeetingNotes::Topic& topic : notes.topics.mid(0, topicsPerSection)) {
                lines << QStringLiteral("- ") + topic.title;
                for (const QString& bullet : topic.bullets.mid(0, bulletsPerTopic))
                    lines << QStringLiteral("  • ") + bullet;
            }
        }
        lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

// Summaries are kept per section, prefixed by their time range. Every topic and action item is
// kept without removing duplicates, and each takes its section's range when it has none.
// Decisions, open questions and next steps are de-duplicated across sections, ignoring case.
MeetingNotes MapReduceNotesProvider::mergeSectionsDeterministically(const QList<SectionResult>& sections,
                                                                    const QString& provider)
{
    MeetingNotes merged;
    QStringList summaries;
    QSet<QString> seenDecisions, seenQuestions, seenSteps;
    for (const SectionResult& section : sections) {
        if (isPlaceholder(section.notes))
            continue;
        const TimeRange range = section.chunk.timeRange;
        summaries << QLatin1Char('[') + rangeLabel(range) + QStringLiteral("] ") + section.notes.summary;
        for (MeetingNotes::Topic topic : section.notes.topics) {
            if (!topic.timeRange)
                topic.timeRange = range;
            merged.topics.append(topic);
        }
        for (MeetingNotes::ActionItem item : section.notes.actionItems) {
            if (!item.timeRange)
                item.timeRange = range;
            merged.actionItems.append(item);
        }
        appendUnseen(merged.decisions, seenDecisions, section.notes.decisions);
        appendUnseen(merged.openQuestions, seenQuestions, section.notes.openQuestions);
        appendUnseen(merged.nextSteps, seenSteps, section.notes.nextSteps);
    }
    merged.summary = summaries.join(QStringLiteral("\n\n"));
    merged.generatedAt = QDateTime::currentDateTimeUtc();
    merged.provider = provider;
    return merged;
}

// Topics are matched against the section topic titles and action items against the section action
// item descriptions; an item with no match stays without a range.
MeetingNotes MapReduceNotesProvider::tagTimeRanges(MeetingNotes notes, const QList<SectionResult>& sections)
{
    for (MeetingNotes::Topic& topic : notes.topics) {
        if (!topic.timeRange) {
            topic.timeRange = bestMatch(topic.title, sections, [](const MeetingNotes& section) {
                QStringList titles;
                for (const MeetingNotes::Topic& candidate : section.topics)
                    titles.append(candidate.title);
                return titles;
            });
        }
    }
    for (MeetingNotes::ActionItem& item : notes.actionItems) {
        if (!item.timeRange) {
            item.timeRange = bestMatch(item.description, sections, [](const MeetingNotes& section) {
                QStringList descriptions;
                for (const MeetingNotes::ActionItem& candidate : section.actionItems)
                    descriptions.append(candidate.description);
                return descriptions;
            });
        }
    }
    return notes;
}

// Lower-cases the text, then cuts it at every code point that is not a letter, number or mark;
// each piece of at least 3 graphemes is kept. For example "Q3 road-map review" gives {road, map,
// review}, because "q3" is too short.
QSet<QString> MapReduceNotesProvider::wordSet(const QString& text)
{
    QSet<QString> words;
    QList<uint> word;
    const auto flush = [&] {
        // Code points are gathered as UCS-4, so a letter outside the basic plane stays one element
        // until it is turned back into a string here.
        const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(word.constData()), word.size());
        if (graphemeCount(piece) >= shortestTaggingWord)
            words.insert(piece);
        word.clear();
    };
    for (const uint codePoint : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint))
            word.append(codePoint);
        else
            flush();
    }
    // The last word is flushed here, because the loop only flushes a word when it meets a
    // separator.
    flush();
    return words;
}
