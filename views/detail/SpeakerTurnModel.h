#pragma once

#include "views/detail/SpeakerTurns.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QStringList>

// The speaker turns of a diarized transcript as list rows: the turn's text
// (DisplayRole), the speaker's name and colour as shown, and the turn's start.
// A new transcript or new speaker names report just the rows they change: a
// longer text or another name repaints the rows it touches, a new speaker's
// turn goes in as one row; the rows are never reset. Main thread.
class SpeakerTurnModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole, ColorRole, StartLabelRole, SpeakerIdRole, IdRole };

    struct Row {
        SpeakerTurn turn;
        QString name;
        QColor color;
        bool operator==(const Row&) const = default;
    };

    // `unlabelledColor` is the colour of turns without a speaker.
    explicit SpeakerTurnModel(QColor unlabelledColor, QObject* parent = nullptr);

    void setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames);

    // The speakers in order of first appearance, each with its name and colour as shown.
    const QStringList& speakerIds() const { return m_speakerIds; }
    QString speakerName(const QString& speakerId) const;
    QColor speakerColor(const QString& speakerId) const;

    const Row& row(int row) const { return m_rows[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void replaceRows(int first, const QList<Row>& rows);

    QColor m_unlabelledColor;
    QStringList m_speakerIds;
    SpeakerNames m_speakerNames;
    QList<Row> m_rows;
};
