#pragma once

#include "views/common/DiffedListModel.h"
#include "views/common/RowSelection.h"
#include "views/detail/SpeakerTurns.h"

#include <QColor>
#include <QList>
#include <QStringList>

// One row of the transcript: a turn, or a piece of a long one, with its
// speaker's name and colour as shown.
struct SpeakerTurnRow {
    SpeakerTurn turn;  // its text is the row's piece of the turn
    QString name;
    QColor color;
    // The first row of a turn shows the name and start above its text; the
    // rows of its later pieces go on straight under it.
    bool headed = true;
    bool operator==(const SpeakerTurnRow&) const = default;
};

// The speaker turns of a diarized transcript as list rows: the turn's text
// (DisplayRole), the speaker's name and colour as shown, and the turn's start.
// A turn too long to lay out in one go is cut into rows of a few thousand
// characters or a few hundred changes of script (TextPieces), which the list
// measures a slice at a time; the rows, joined, hold its whole text. A plain
// transcript is shown the same way, in rows without a header. A new
// transcript or new speaker names report just the rows they change: a longer
// text or another name repaints the rows it touches, a new speaker's turn goes
// in as one row; the rows are never reset. The text a reader selects is
// counted in units of a row: a headed row's header is one unit, before the
// units of its text. Main thread.
class SpeakerTurnModel : public DiffedListModel<SpeakerTurnRow> {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole, ColorRole, StartLabelRole, SpeakerIdRole, IdRole };
    using Row = SpeakerTurnRow;

    // `unlabelledColor` is the colour of turns without a speaker.
    explicit SpeakerTurnModel(QColor unlabelledColor, QObject* parent = nullptr);

    void setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames);
    // A transcript without speakers: its text alone.
    void setPlainText(const QString& text);

    // The speakers in order of first appearance, each with its name and colour as shown.
    const QStringList& speakerIds() const { return m_speakerIds; }
    QString speakerName(const QString& speakerId) const;
    QColor speakerColor(const QString& speakerId) const;

    // How many units a selection may take of `row`.
    qsizetype unitCount(int row) const;
    // How many of them come before its text: one for a header.
    qsizetype textStart(int row) const { return this->row(row).headed ? 1 : 0; }
    // The units of the word at `offset` in `row`, or of its header there.
    std::pair<qsizetype, qsizetype> wordAt(int row, qsizetype offset) const;
    // What is selected as a reader copies it: each header a line of its own
    // with the speaker's name and the turn's start as shown, a blank line
    // before each turn after the first, the texts as they were said.
    QString copiedText(const RowSelection& selection) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QList<int> changedRoles(const Row& before, const Row& after) const override;

private:
    QColor m_unlabelledColor;
    QStringList m_speakerIds;
    SpeakerNames m_speakerNames;
};
