/*
 * Follows one meeting on the detail screen from live capture to finishing to the normal body with
 * a player. A busyChanged hook records the single moment when capture has stopped but is still
 * busy finalizing. Store changes are fed back into the view, as the main window would do.
 */
#include "DetailFixture.h"

#include "library/ModelPreferences.h"
#include "views/detail/PlayerView.h"
#include "views/detail/RecordingInProgressView.h"

#include <QCoroTask>
#include <QToolButton>

namespace {
class CaptureStatesTest : public DetailFixture {
protected:
    void SetUp() override
    {
        DetailFixture::SetUp();
        // Runs after the fixture's SetUp, which has already emptied the library folder.
        preferences.setRecordingQuality(RecordingQuality::low);
    }
};

TEST_F(CaptureStatesTest, LiveThenFinishingWithoutDeleteThenPlayable)
{
    QCoro::waitFor(capture.start(store, true, AudioSource::systemOnly, RecordDisplayChoice::active(),
                                 QStringLiteral("Live meeting"), QStringList()));
    ASSERT_TRUE(capture.isRecording());
    const Recording live = *capture.currentRecording();
    RecordingDetailView& detail = show(*store.recording(live.id));
    EXPECT_EQ(detail.bodyState(), RecordingDetailView::BodyState::live);
    EXPECT_FALSE(detail.actionsButton()->isEnabled());
    ASSERT_NE(detail.liveView(), nullptr);
    // The predicate is never true, so this simply waits 1200 ms and lets the live header run
    // before the screenshot.
    ViewTest::waitUntil([] { return false; }, 1200);
    ViewTest::screenshot(detail, "detail-live-header");

    // While the stop tears down and finalizes, before the end time is saved.
    std::optional<RecordingDetailView::BodyState> afterStop;
    QStringList textsAfterStop;
    // Only the first change with recording off and busy on is kept; the afterStop check stops
    // later busy changes from overwriting it.
    QObject::connect(&capture, &CaptureManager::busyChanged, &detail, [&] {
        if (!capture.isRecording() && capture.isBusy() && !afterStop) {
            afterStop = detail.bodyState();
            textsAfterStop = ViewTest::visibleTexts(&detail);
            ViewTest::screenshot(detail, "detail-finishing");
        }
    });
    // Each store change hands the view the saved value, so the finishing state is seen through
    // what the store holds.
    QObject::connect(&store, &RecordingStore::recordingsChanged, &detail, [&] { redraw(live.id); });
    QCoro::waitFor(capture.stop(store));
    EXPECT_EQ(afterStop, RecordingDetailView::BodyState::finishing);
    EXPECT_TRUE(textsAfterStop.contains("Finishing…"));
    EXPECT_FALSE(textsAfterStop.contains("Delete recording"));

    // A last redraw after stop returns makes sure the view holds the saved end time.
    redraw(live.id);
    EXPECT_EQ(detail.bodyState(), RecordingDetailView::BodyState::normal);
    EXPECT_TRUE(detail.actionsButton()->isEnabled());
    detail.setReplayExpanded(true);
    ASSERT_NE(detail.player(), nullptr);
    ViewTest::waitUntil([] { return false; }, 800);
    ViewTest::screenshot(detail, "detail-normal-replay");
}
}
