// The real application with an audio-only capture started at once, for tests
// that end the program from outside. It prints "recording <id>" once the
// capture runs. With "signal" it waits for SIGTERM or SIGINT; with "close" or
// "quit" it closes the main window (as the window manager does) or triggers
// Quit (Ctrl+Q) a second later, and clicks "Stop and Quit" in the question.
// A second argument "screen" records the screen with both sources instead.
#include "support/AppTestSupport.h"

#include "app/MirvelApp.h"
#include "capture/CaptureManager.h"
#include "library/RecordingStore.h"
#include "platform/SettingsStore.h"
#include "support/MemoryKeyring.h"
#include "support/TestFolders.h"
#include "views/mainwindow/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {
void answerStopAndQuit(ContentView& window)
{
    for (QMessageBox* box : AppTest::openMessageBoxes(&window)) {
        if (box->text() == QStringLiteral("A recording is in progress. Stop it and quit?")) {
            AppTest::clickButton(box, QStringLiteral("Stop and Quit"));
            return;
        }
    }
    std::fprintf(stderr, "no question was asked\n");
    QCoreApplication::exit(4);
}

void endFromTheWindow(ContentView& window, const QString& how)
{
    if (how == QStringLiteral("close")) {
        window.close();
    } else {
        for (QAction* action : window.findChildren<QAction*>()) {
            if (action->shortcut() == QKeySequence(QKeySequence::Quit))
                action->trigger();
        }
    }
    QTimer::singleShot(300, &window, [&window] { answerStopAndQuit(window); });
}
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString how = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("signal");
    const bool screen = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("screen");
    // The program's own settings file and folders, as the program reads them: the test's private ones.
    SettingsStore settings(SettingsStore::standardFilePath(TestSupport::folders()));
    MemoryKeyring keyring;
    MirvelApp app(settings, keyring, TestSupport::folders());
    app.show();
    auto starting = app.capture().start(app.recordings(), !screen, screen ? AudioSource::both : AudioSource::systemOnly,
                                        std::nullopt, QStringLiteral("Ended from outside"), std::nullopt);
    QCoro::connect(std::move(starting), &app, [&app, how] {
        CaptureManager& capture = app.capture();
        if (!capture.isRecording()) {
            std::fprintf(stderr, "not recording: %s\n", qPrintable(capture.lastError().value_or(QString())));
            QCoreApplication::exit(3);
            return;
        }
        std::printf("recording %s\n", qPrintable(capture.currentRecording()->id.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
        if (how != QStringLiteral("signal"))
            QTimer::singleShot(1500, &app, [&app, how] { endFromTheWindow(*app.mainWindow(), how); });
    });
    return QApplication::exec();
}
