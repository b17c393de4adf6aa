#pragma once

#include "views/common/WrappedRowList.h"

class SpeakerTurnDelegate;
class SpeakerTurnModel;

// The speaker turns as a painted list as tall as all its turns: it does not
// scroll itself but lies in the detail screen's scroll area, which repaints
// only the turns that come into sight. The text of the turn under the pointer
// is a selectable label laid exactly over the painted one, so it can be
// selected and copied as before; it stays on its turn while it holds a
// selection. Main thread; borrows the model.
class SpeakerTurnList : public WrappedRowList {
    Q_OBJECT
public:
    explicit SpeakerTurnList(SpeakerTurnModel& model, QWidget* parent = nullptr);

    SpeakerTurnDelegate* delegate() const { return m_delegate; }

protected:
    void updateGeometries() override;

private:
    SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent);

    SpeakerTurnDelegate* m_delegate;
};
