#pragma once

#include "views/common/WrappedRowList.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <optional>

class QScrollBar;
class SpeakerTurnDelegate;
class SpeakerTurnModel;
class TranscriptSelection;

// The speaker turns as a painted list as tall as all its turns: it does not
// scroll itself but lies in the detail screen's scroll area, which repaints
// only the turns that come into sight. The reader selects its text as one
// text, across turns (TranscriptSelection).
//
// The turns are measured a slice at a time: those in sight first, before they
// are shown, and the rest between turns of the event loop, a guess standing
// for each height until then. So a transcript of any length shows at once,
// and a new width lays out again only what the reader sees; as the turns
// above the reader get their heights, the view is scrolled by as much, so the
// text in sight stays where it is. Main thread; borrows the model.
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
    // Whether turns remain to be measured between turns of the event loop.
    bool isMeasuring() const { return m_measuring.isActive(); }
    // Measures what the reader sees and lays the turns out, keeping the text in sight where it is.
    void doItemsLayout() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    // A turn in sight and where its top stands from the top of the sight.
    struct SightAnchor {
        int row;
        int top;
    };

    SpeakerTurnList(SpeakerTurnModel& model, SpeakerTurnDelegate* delegate, QWidget* parent);

    std::optional<SightAnchor> sightAnchor() const;
    // Where the top of the turn at `row` stands from the top of the sight.
    int placeInSight(int row) const;
    // Measures the turns the reader will see once they are laid out: from the
    // one at the top of the sight down its height, or the first screenful.
    void measureTurnsInSight(const std::optional<SightAnchor>& anchor);
    // Whether each turn in sight is laid out at its height as it is known now.
    bool sightIsLaidOut() const;
    // Measures the turns scrolled into sight, and lays them out when a guess was wrong.
    void measureScrolledInto();
    // Scrolls the view for the anchor's turn to stand where it stood, as far
    // as the scroll area's range allows yet; the rest once it takes the list's
    // new height.
    void scrollToAnchor();
    // Has the view around take the list's new height, and puts the reader's
    // turn back in its place, before anything is painted.
    void settle();
    void measureFromTheTop();
    void measureSlice();

    SpeakerTurnModel& m_model;
    SpeakerTurnDelegate* m_delegate;
    TranscriptSelection* m_selection;
    QPointer<QScrollBar> m_bar;
    QTimer m_measuring;
    int m_nextToMeasure = 0;
    bool m_layoutDue = false;
    QElapsedTimer m_sinceLayout;
    // The turn the reader was at, to keep in its place until it stands there
    // again or the reader scrolls.
    std::optional<SightAnchor> m_anchor;
    // The view is scrolled, or takes a new height, for the reader's turn to keep its place.
    bool m_keepingPlace = false;
    bool m_settling = false;
};
