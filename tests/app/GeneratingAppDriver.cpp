// The real program, its own run and instance lock included, generating the
// notes of a long meeting on the local Qwen3 model the test installed and
// chose in the settings. Once the notes are under way it prints "generating",
// and a second later "quitting" as it triggers Quit (Ctrl+Q) the way the user
// does.
#include "app/MirvelApp.h"
#include "app/MirvelRun.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "support/AppTestSupport.h"
#include "views/common/DetachedTask.h"
#include "views/mainwindow/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {
void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

Recording longMeeting()
{
    Recording meeting = AppTest::meeting(QStringLiteral("Planning"), QDateTime::currentDateTimeUtc(), 3600);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines.append(QStringLiteral("Ana: Item %1 moves to next week, Ben checks the budget first.").arg(i));
    meeting.transcript = lines.join(u'\n');
    meeting.transcriptLanguage = QStringLiteral("en");
    return meeting;
}

// The File menu's Quit, which Ctrl+Q triggers (the offscreen platform binds no
// key to it, so it is found by its name).
void quitAsTheUserDoes(ContentView& window)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Quit")) {
            action->trigger();
            return;
        }
    }
}
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int status = runMirvel([](MirvelApp& app) {
        const Recording meeting = longMeeting();
        app.recordings().save(meeting);
        startDetached(app.notes().generate(meeting, app.recordings()));
        // By then the small model is loaded and its prompt well under way.
        QTimer::singleShot(3000, &app, [&app, id = meeting.id] {
            if (!app.notes().isGenerating(id)) {
                say("not generating");
                QCoreApplication::exit(3);
                return;
            }
            say("generating");
            QTimer::singleShot(1000, &app, [&app] {
                say("quitting");
                quitAsTheUserDoes(*app.mainWindow());
            });
        });
    });
    // The library is free from here on; what is left is the process's own end
    // (long under a sanitizer, which checks for leaks).
    say("ended");
    return status;
}
