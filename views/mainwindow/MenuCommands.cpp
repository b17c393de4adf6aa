/*
 * Adds File and Help menus to the main window's menu bar and wires each action to its handler.
 * Actions that depend on shared state use a refresh lambda: import follows the importer's busy
 * status and the update check follows the updater. Each lambda is connected to its state's change
 * signal and called once right away. Those connections use the action as context, so they end with
 * it. The handlers capture the window, importer, store and updater by reference, so these must
 * outlive the menus.
 */
#include "views/mainwindow/MenuCommands.h"

#include "capture/ImportManager.h"
#include "views/capture/ImportPanel.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/mainwindow/AboutDialog.h"
#include "views/mainwindow/UpdateCheckDialog.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace {
void showAboutPanel(QMainWindow& window)
{
    // Each call creates a new non-modal dialog parented to the window; WA_DeleteOnClose frees it
    // when it is closed.
    auto* about = new AboutDialog(&window);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    about->raise();
    about->activateWindow();
}
}

void installMenuCommands(QMainWindow& window, ImportManager& importer, RecordingStore& store, UpdaterManager& updater,
                         const std::function<void()>& showSettings)
{
    //: Menu title
    QMenu* file = window.menuBar()->addMenu(QObject::tr("&File"));
    //: File menu: import a media file as a new meeting
    QAction* import = file->addAction(symbolIcon(QStringLiteral("square.and.arrow.down")),
                                      QObject::tr("Import Audio or Video…"));
    import->setObjectName(QStringLiteral("importAction"));
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // The window is the connection's context, so the handler stops firing once the window is
    // destroyed.
    QObject::connect(import, &QAction::triggered, &window, [&importer, &store, &window] {
        startDetached(presentImporter(importer, store, &window));
    });
    const auto refreshImport = [import, &importer] { import->setEnabled(!importer.status().isBusy()); };
    QObject::connect(&importer, &ImportManager::statusChanged, import, refreshImport);
    refreshImport();

    file->addSeparator();
    //: File menu: open the settings window
    QAction* settings = file->addAction(QObject::tr("Settings…"));
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // PreferencesRole lets Qt move the item to the platform's standard place, such as the
    // application menu on macOS.
    settings->setMenuRole(QAction::PreferencesRole);
    QObject::connect(settings, &QAction::triggered, &window, showSettings);
    file->addSeparator();
    //: File menu: quit the program
    QAction* quit = file->addAction(QObject::tr("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    // Every window may refuse to close: the main window asks first while recording.
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    //: Menu title
    QMenu* help = window.menuBar()->addMenu(QObject::tr("&Help"));
    //: Help menu: the About window
    QAction* about = help->addAction(QObject::tr("About Mirvel"));
    about->setObjectName(QStringLiteral("aboutAction"));
    QObject::connect(about, &QAction::triggered, &window, [&window] { showAboutPanel(window); });
    //: Help menu: look for a newer version
    QAction* check = help->addAction(QObject::tr("Check for Updates…"));
    check->setObjectName(QStringLiteral("checkForUpdatesAction"));
    QObject::connect(check, &QAction::triggered, &window,
                     [&updater, &window] { startDetached(showUpdateCheck(updater, &window)); });
    const auto refreshCheck = [check, &updater] { check->setEnabled(updater.canCheckForUpdates()); };
    QObject::connect(&updater, &UpdaterManager::canCheckForUpdatesChanged, check, refreshCheck);
    refreshCheck();
}
