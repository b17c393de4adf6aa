// The real application transcribing one meeting of the library (its id is the
// argument) through the cloud source, with an OpenAI key in a keyring of its
// own, for the test that ends it while the audio is extracted. It prints "extracting" once the job's audio file has
// begun and waits for SIGTERM; a job that ends before that exits with 3.
#include "app/MirvelApp.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "platform/SettingsStore.h"
#include "support/AppTestSupport.h"
#include "support/MemoryKeyring.h"
#include "support/TestFolders.h"
#include "transcription/TranscriptionManager.h"
#include "views/common/DetachedTask.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QUuid id(QString::fromLocal8Bit(argv[1]));
    // The program's own settings file and folders, as the program reads them: the test's private ones.
    SettingsStore settings(SettingsStore::standardFilePath(TestSupport::folders()));
    MemoryKeyring keyring;
    keyring.write(KeyStore::openAIAccount, "sk-test");
    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    // The library loads once the window shows; the job starts when the meeting is there.
    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        RecordingStore& store = app.recordings();
        const std::optional<Recording> meeting = store.recording(id);
        if (!meeting)
            return;
        TranscriptionManager& transcription = app.transcription();
        if (!started) {
            started = true;
            startDetached(transcription.transcribe(*meeting, store, std::nullopt, TranscriptionSource::openAIAPI));
            return;
        }
        if (!transcription.isBusy()) {
            std::fprintf(stderr, "the job ended before the quit: %s\n", qPrintable(transcription.status().message));
            QCoreApplication::exit(3);
            return;
        }
        if (transcription.status().kind == TranscriptionManager::Status::Kind::extractingAudio
            && AppTest::jobAudioSize(store.folderPath(id)) > 0) {
            poll.stop();
            std::printf("extracting\n");
            std::fflush(stdout);
        }
    });
    poll.start(5);
    return QApplication::exec();
}
