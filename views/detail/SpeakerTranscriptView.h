#pragma once

#include "library/TranscriptSegment.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;
class SpeakerTurnList;
class SpeakerTurnModel;

// The small window in which a speaker is named; Save (or Return) hands the text
// exactly as typed to `onSave`; a click outside closes it without a call.
class SpeakerRenamePopover : public QFrame {
    Q_OBJECT
public:
    SpeakerRenamePopover(const QString& displayName, const QString& draft, std::function<void(QString)> onSave,
                         QWidget* parent);
    QLineEdit* field() const { return m_field; }
    void save();

private:
    QLineEdit* m_field;
    std::function<void(QString)> m_onSave;
};

// One speaker's chip: a coloured dot, the name and a pencil; a click opens the
// rename popover under it.
class SpeakerChip : public QAbstractButton {
    Q_OBJECT
public:
    SpeakerChip(QString speakerId, QString displayName, QColor color, std::function<void(QString)> onRename,
                QWidget* parent = nullptr);
    ~SpeakerChip() override;
    const QString& speakerId() const { return m_speakerId; }
    SpeakerRenamePopover* popover() const { return m_popover.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openRename();

    QString m_speakerId;
    QString m_displayName;
    QColor m_color;
    std::function<void(QString)> m_onRename;
    QPointer<SpeakerRenamePopover> m_popover;
};

// A diarized transcript as speaker turns under a row of speaker chips. Holds no
// meeting data of its own: its owner hands it the meeting's segments and names
// after every change, and does the renaming it is handed (speaker id, name as
// typed). The turns take just what changed, so a long transcript is not built
// again for a rename or one more segment. Main thread.
class SpeakerTranscriptView : public QWidget {
    Q_OBJECT
public:
    SpeakerTranscriptView(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames,
                          std::function<void(QString, QString)> onRename, QWidget* parent = nullptr);

    void setTranscript(const QList<TranscriptSegment>& segments, const SpeakerNames& speakerNames);

    QList<SpeakerChip*> chips() const;
    SpeakerTurnModel* turns() const { return m_turns; }
    SpeakerTurnList* turnList() const { return m_turnList; }

private:
    void refreshChips();

    std::function<void(QString, QString)> m_onRename;
    QVBoxLayout* m_column;
    SpeakerTurnModel* m_turns;
    SpeakerTurnList* m_turnList;
    QWidget* m_chipRow = nullptr;
    // What the chips show: each speaker's id and name, in order.
    QList<std::pair<QString, QString>> m_chipNames;
};
