#include "support/AppTestSupport.h"

#include "capture/ImportManager.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "support/FakeApiServer.h"
#include "support/TestFolders.h"
#include "support/ViewManagers.h"
#include "transcription/LocalWhisperEngine.h"
#include "transcription/WhisperModelManager.h"
#include "views/recordings/RecordingListModel.h"
#include "views/recordings/RecordingRowDelegate.h"
#include "views/recordings/RecordingsListView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>
#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {
class RecordingListModelTest : public ::testing::Test, protected ViewManagers {
protected:
    void SetUp() override { QDir(store.libraryFolder()).removeRecursively(); }

    QStringList titles() const
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.index(row).data().toString());
        return result;
    }

    Recording meeting(const QString& title) const { return AppTest::meeting(title, start, 60); }

    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-14T09:00:00Z"), Qt::ISODate);
    RecordingListModel model{store, capture, transcription, notes};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};
}

TEST_F(RecordingListModelTest, FollowsTheStoreChangeByChange)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    const Recording first = meeting(QStringLiteral("First"));
    store.save(first);
    Recording second = meeting(QStringLiteral("Second"));
    store.save(second);
    store.save(meeting(QStringLiteral("Third")));
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Third"), QStringLiteral("Second"), QStringLiteral("First")}));
    EXPECT_EQ(inserts.size(), 3);

    // Saving a listed meeting repaints its row alone.
    second.title = QStringLiteral("Second, renamed");
    store.save(second);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Second, renamed"));
    EXPECT_EQ(model.index(1).data(RecordingListModel::IdRole).toUuid(), second.id);

    store.deleteRecording(first.id);
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Third"), QStringLiteral("Second, renamed")}));

    // Entries sharing an id leave together, wherever they stand.
    const Recording twin = meeting(QStringLiteral("Twin"));
    store.setRecordings({twin, meeting(QStringLiteral("Other")), twin, twin});
    store.deleteRecording(twin.id);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Other")});

    QCoro::waitFor(store.load());
    QStringList loaded = titles();
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{QStringLiteral("Second, renamed"), QStringLiteral("Third")}));
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(inserts.size(), 3);
}

TEST_F(RecordingListModelTest, RowHeightGrowsWithThePreviewUpToTwoLines)
{
    RecordingRowDelegate delegate(model);
    delegate.setRowWidth(260);
    const auto withSummary = [this, &delegate](const std::optional<QString>& summary) {
        Recording recording = meeting(QStringLiteral("A title far too long to fit on one line of the sidebar, however wide"));
        if (summary) {
            recording.notes = MeetingNotes{};
            recording.notes->summary = *summary;
        }
        store.save(recording);
        return delegate.sizeHint(QStyleOptionViewItem(), model.index(0)).height();
    };
    const int none = withSummary(std::nullopt);
    const int oneLine = withSummary(QStringLiteral("Shipped."));
    const int twoLines = withSummary(QString(300, u'w').replace(QStringLiteral("www"), QStringLiteral("ww ")));
    const int longSummary = withSummary(QStringLiteral("Decisions and more decisions.\n").repeated(200));
    EXPECT_LT(none, oneLine);
    EXPECT_LT(oneLine, twoLines);
    EXPECT_EQ(longSummary, twoLines);
}

TEST_F(RecordingListModelTest, EachDotTellsItsStateWhereThePointerRests)
{
    RecordingsListView view(store, importer, capture, transcription, notes);
    view.resize(300, 400);
    view.show();
    Recording recording = meeting(QStringLiteral("Dots"));
    recording.transcript = QStringLiteral("Hello");
    store.save(recording);

    QListView* list = view.list();
    ASSERT_TRUE(AppTest::waitUntil([&] { return list->visualRect(view.model()->index(0)).isValid(); }));
    const QRect row = list->visualRect(view.model()->index(0));
    const int y = row.top() + 7 + view.delegate()->headerHeight() / 2;
    const auto tipAt = [list](const QPoint& point) {
        QHelpEvent event(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The dots sit at the row's trailing edge, 6 points wide, 3 apart, after 8 points of padding.
    const int firstDot = row.right() - 8 - 24 + 1;
    EXPECT_EQ(tipAt({firstDot + 3, y}), QStringLiteral("Has transcript"));
    EXPECT_EQ(tipAt({firstDot + 12, y}), QStringLiteral("No notes yet"));
    EXPECT_EQ(tipAt({firstDot + 21, y}), QStringLiteral("No chat yet"));
    // Elsewhere on the row the tip goes away.
    tipAt({row.left() + 20, y});
    EXPECT_TRUE(AppTest::waitUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(RecordingListModelTest, ASavedRowTakesTheHeightOfItsNewPreview)
{
    RecordingsListView view(store, importer, capture, transcription, notes);
    view.resize(300, 400);
    view.show();
    store.save(meeting(QStringLiteral("Below")));
    Recording recording = meeting(QStringLiteral("Grows"));
    store.save(recording);
    QListView* list = view.list();
    const auto rect = [&](int row) { return list->visualRect(view.model()->index(row)); };
    ASSERT_TRUE(AppTest::waitUntil([&] { return rect(1).isValid(); }));
    const int bare = rect(0).height();
    const int belowTop = rect(1).top();

    recording.transcript = QStringLiteral("word ").repeated(100);
    store.save(recording);
    EXPECT_TRUE(AppTest::waitUntil([&] { return rect(0).height() > bare; }));
    EXPECT_EQ(rect(1).top(), belowTop + rect(0).height() - bare);
}

// While a transcription waits for its local Whisper model to download, the
// meeting's row says so rather than that it is being transcribed.
TEST_F(RecordingListModelTest, AMeetingWaitingForItsModelSaysSo)
{
    FakeApiServer hub;
    FakeApiServer::Reply stalled = FakeApiServer::Reply::json(200, "[]");
    stalled.delay = std::chrono::seconds(10);
    hub.script("GET", "/api/models/openai/whisper-tiny/tree/main", stalled);
    settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), hub.baseUrl());
    ModelHubClient hubClient(http, settings);
    WhisperModelManager whisperModels(hubClient, settings, TestSupport::folders());
    preferences.setTranscriptionSource(TranscriptionSource::localWhisper);
    preferences.setLocalWhisperModel(LocalWhisperModel::tiny);
    TranscriptionManager waiting(http, settings, preferences, {},
                                 [folder = whisperModels.modelFolder()](LocalWhisperModel size) {
                                     return std::make_shared<LocalWhisperEngine>(
                                         size, LocalWhisperEngine::defaultRecognizer, folder);
                                 },
                                 OpenAITranscriptionEngine::storedKey(keys), {}, &whisperModels);
    RecordingListModel list(store, capture, waiting, notes);
    const Recording recording = meeting(QStringLiteral("Waiting"));
    store.save(recording);

    QCoro::Task<> job = waiting.transcribe(recording, store, std::nullopt, std::nullopt);
    ASSERT_TRUE(AppTest::waitUntil(
        [&] { return waiting.status().kind == TranscriptionManager::Status::Kind::downloadingModel; }));
    EXPECT_EQ(RecordingRow::workingText(list.status(0)), QStringLiteral("Downloading the Whisper model…"));

    waiting.cancel();
    EXPECT_TRUE(AppTest::waitUntil([&] { return !waiting.isBusy(); }));
    EXPECT_EQ(list.status(0), RecordingRow::Status::facts);
}
