#pragma once

#include "views/common/WrappedRowList.h"

#include <QPointer>

class QScrollBar;
class SpeakerTurnDelegate;
class SpeakerTurnModel;
class TranscriptSelection;

// The speaker turns as a painted list as tall as all its turns: it does not
// scroll itself but lies in the detail screen's scroll area, which repaints
// only the turns that come into sight. The reader selects its text as one
// text, across turns (TranscriptSelection). Main thread; borrows the model.
class SpeakerTurnList : public WrappedRowList {
    Q_OBJECT
public:
    explicit SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent = nullptr);

    SpeakerTurnDelegate* delegate() const { return m_delegate; }
    TranscriptSelection& textSelection() const { return *m_selection; }
    // The part of the list in sight, in its viewport's coordinates; empty when none is.
    QRect sight() const;
    // The bar of the scroll area the list lies in, once it is shown.
    QScrollBar* enclosingScrollBar() const;

protected:
    void showEvent(QShowEvent* event) override;
    void updateGeometries() override;

private:
    SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent);

    SpeakerTurnDelegate* m_delegate;
    TranscriptSelection* m_selection;
    QPointer<QScrollBar> m_bar;
};
