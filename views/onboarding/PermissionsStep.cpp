/*
 * Builds the permissions step: three rows for screen, microphone and calendar, a progress label,
 * and a Continue button that moves on whatever the count. refresh starts check, which runs all
 * three Checks functions on a background worker while m_checking keeps a second run from starting.
 * The result comes back through setStatus, which rebuilds the rows only when something changed and
 * then emits statusChanged. Re-checks are driven by showing the step, a 1.5 s timer while it is
 * visible, application activation and each Grant button; on Wayland the screen Grant first awaits
 * the desktop's chooser.
 */
#include "views/onboarding/PermissionsStep.h"

#include "capture/ScreenChoice.h"
#include "library/ModelPreferences.h"
#include "platform/Background.h"
#include "platform/desktop/CalendarStore.h"
#include "platform/media/AudioDevices.h"
#include "platform/media/MediaError.h"
#include "platform/media/ScreenAccess.h"
#include "platform/media/ScreenCastSession.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/onboarding/OnboardingWidgets.h"
#include "views/settings/SettingsForm.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <utility>

namespace {
// Opens a panel of the desktop's settings program when it has one.
void openSettingsPanel(const QString& panel)
{
    // Only the GNOME settings program is tried; where it is missing nothing opens and the caller
    // is not told.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!program.isEmpty())
        QProcess::startDetached(program, {panel});
}

// Opens the first sound settings program the desktop has: GNOME's, Plasma's, or
// the PulseAudio volume control any desktop may have. False when there is none.
bool openSoundSettings()
{
    // Tried in order, and the first one found and started wins; both systemsettings names are
    // listed so either binary on the path works.
    const std::pair<const char*, QStringList> programs[] = {
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"systemsettings5", {QStringLiteral("kcm_pulseaudio")}},
        {"pavucontrol", {QStringLiteral("--tab=4")}},
    };
    for (const auto& [name, arguments] : programs) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        // A program that is found but fails to start falls through to the next entry.
        if (!program.isEmpty() && QProcess::startDetached(program, arguments))
            return true;
    }
    return false;
}

QWidget* permissionRow(const QString& icon, const QString& title, const QString& description, bool granted,
                       std::function<void()> onGrant, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("permissionRow"));
    // The object-name selector keeps this style on the frame itself, so the labels and button
    // inside do not take the background.
    row->setStyleSheet(granted ? QStringLiteral("#permissionRow { background: rgba(46, 160, 67, 20); border-radius: 8px; }")
                               : QStringLiteral("#permissionRow { background: palette(base); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* symbol = new QLabel(row);
    symbol->setFixedWidth(32);
    // A granted row swaps its own symbol for a check mark.
    symbol->setPixmap((granted ? bundledSymbolIcon(QStringLiteral("checkmark.circle.fill")) : symbolIcon(icon)).pixmap(22, 22));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = plainLabel(title, TextStyle::subheadline, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    texts->addWidget(footnoteLabel(description, row));
    layout->addLayout(texts, 1);
    // Granted rows get a badge instead of a button, so there is nothing left to press for them.
    if (granted) {
        auto* badge = plainLabel(QStringLiteral("✓ ") + PermissionsStep::tr("Granted"), TextStyle::caption, row);
        badge->setContentsMargins(10, 5, 10, 5);
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(46, 160, 67, 38); border-radius: 10px; }")
                                 .arg(statusGreen().name()));
        layout->addWidget(badge, 0, Qt::AlignTop);
    } else {
        auto* grant = new QPushButton(PermissionsStep::tr("Grant"), row);
        grant->setAutoDefault(false);
        // The row is the context object, so the connection ends with the row when showStatus
        // discards it.
        QObject::connect(grant, &QPushButton::clicked, row, [onGrant = std::move(onGrant)] { onGrant(); });
        layout->addWidget(grant, 0, Qt::AlignTop);
    }
    return row;
}
}

PermissionsStep::Checks PermissionsStep::Checks::system(ModelPreferences& preferences,
                                                        std::shared_ptr<CalendarStore> calendar)
{
    // These run on the worker thread through check. On Wayland the screen counts only with a kept
    // restore token and a passing preflight; elsewhere the preflight alone decides.
    return {
        // On Wayland the desktop's portal grants the screen: granted once it has
        // answered with a screen that Mirvel keeps.
        [&preferences] {
            if (ScreenChoice::isGrantedByDesktop())
                return !preferences.screenCastRestoreToken().isEmpty() && ScreenAccess::preflight();
            return ScreenAccess::preflight();
        },
        [] {
            try {
                // Granted here means an input device exists.
                return AudioDevices::microphone().has_value();
            } catch (const MediaError&) {
                return false;  // no sound server: no microphone either
            }
        },
        [calendar] { return calendar && calendar->connect(); },
        [&preferences] { return ScreenChoice::chooseAgain(preferences); },
    };
}

// All three start false until the first check answers after the step is shown.
PermissionsStep::PermissionsStep(Checks checks, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), m_checks(std::move(checks))
{
    auto* layout = centredColumn(this, 20);
    layout->addWidget(heading(tr("Grant permissions"), 20, this), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(tr("Mirvel needs these to record meetings. Granting them now means no surprise prompts "
                                   "mid-meeting."),
                                TextStyle::subheadline, TextEmphasis::secondary, this),
                      0, Qt::AlignHCenter);
    // Empty until showStatus fills it at the end of the constructor.
    m_progress = plainLabel({}, TextStyle::subheadline, this);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    auto* list = new QWidget(this);
    list->setFixedWidth(580);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    layout->addWidget(list, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Its text comes from showStatus; as the primary button it is the one Return presses.
    m_continue = primaryButton({}, this);
    connect(m_continue, &QPushButton::clicked, this, [onContinue = std::move(onContinue)] { onContinue(); });
    // Focus given to the step goes to Continue.
    setFocusProxy(m_continue);
    buttons->addWidget(m_continue);
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttonRow->setFixedWidth(580);
    layout->addWidget(buttonRow, 0, Qt::AlignHCenter);

    // The timer only runs while the step is shown, from showEvent to hideEvent.
    m_poll.setInterval(1500);
    connect(&m_poll, &QTimer::timeout, this, &PermissionsStep::refresh);
    showStatus();
}

void PermissionsStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Watches the whole application, so coming back from a settings program re-checks at once
    // instead of waiting for the next tick.
    qApp->installEventFilter(this);
    m_poll.start();
    // Checks at once rather than after the first 1.5 s tick.
    refresh();
}

void PermissionsStep::hideEvent(QHideEvent* event)
{
    m_poll.stop();
    // Removed on hide, so a step that is hidden or about to be deleted hears no more activations.
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool PermissionsStep::eventFilter(QObject* watched, QEvent* event)
{
    // The event always passes on; the filter only observes.
    if (watched == qApp && event->type() == QEvent::ApplicationActivate)
        refresh();
    return QWidget::eventFilter(watched, event);
}

void PermissionsStep::refresh()
{
    // One check at a time: a slow service never piles up workers.
    if (m_checking)
        return;
    m_checking = true;
    // The coroutine gets its own copy of the checks and only a guarded pointer to the step, so the
    // step may go away while the worker runs.
    startDetached(check(QPointer<PermissionsStep>(this), m_checks));
}

QCoro::Task<> PermissionsStep::check(QPointer<PermissionsStep> step, Checks checks)
{
    // The three checks run one after another in one background call; a function left empty counts
    // as not granted.
    auto work = runInBackground([checks] {
        return Status{checks.screen && checks.screen(), checks.microphone && checks.microphone(),
                      checks.calendar && checks.calendar()};
    });
    const Status found = co_await work;
    // The answer of a step that has gone is dropped.
    if (PermissionsStep* current = step.data()) {
        // Clearing the flag here lets the next refresh start a new run.
        current->m_checking = false;
        current->setStatus(found);
    }
}

void PermissionsStep::setStatus(const Status& status)
{
    // A poll that finds nothing new leaves the rows and their buttons as they are instead of
    // rebuilding them every 1.5 s.
    if (status == m_status)
        return;
    m_status = status;
    showStatus();
    emit statusChanged();
}

QString PermissionsStep::screenDescription(bool granted)
{
    // Off Wayland the screen is grabbed from the X11 display; on Wayland the text speaks of the
    // portal instead.
    if (!ScreenChoice::isGrantedByDesktop())
        return granted ? tr("Lets Mirvel record video + system audio from meetings.")
                       : tr("Mirvel can't reach this session's X11 display to grab the screen. System audio and the "
                            "microphone still record.");
    return granted
               //: Screen row of the onboarding on Wayland, once the desktop shared a screen
               ? tr("The desktop shared a screen with Mirvel; recordings use it without asking again.")
               //: Screen row of the onboarding on Wayland, before the desktop shared a screen
               : tr("The desktop asks which screen to share, through its screen-sharing portal (xdg-desktop-portal). "
                    "Click Grant to choose it now. System audio and the microphone record without it.");
}

void PermissionsStep::grantScreen()
{
    // Off Wayland there is nothing to ask, so Grant only re-checks.
    if (!ScreenChoice::isGrantedByDesktop()) {
        refresh();
        return;
    }
    // The chooseScreen function is passed by value, so the coroutine keeps its own copy.
    startDetached(askDesktopForScreen(QPointer<PermissionsStep>(this), m_checks.chooseScreen));
}

QCoro::Task<> PermissionsStep::askDesktopForScreen(QPointer<PermissionsStep> step,
                                                   std::function<QCoro::Task<>()> choose)
{
    try {
        // An empty chooseScreen skips asking and goes straight to the re-check.
        if (choose)
            co_await choose();
    } catch (const ScreenCastError&) {
        // The row stays at Grant: the desktop gave no screen.
    }
    // Re-checks whether or not a screen was given, but only if the step still exists.
    if (PermissionsStep* current = step.data())
        current->refresh();
}

void PermissionsStep::explainMicrophoneSetup()
{
    // Not modal: the step keeps re-checking, and turns the row green once an input appears.
    auto* box = new QMessageBox(QMessageBox::Information, tr("Microphone"),
                                //: Onboarding, microphone Grant where the desktop has no sound settings program
                                tr("This desktop has no sound settings program that Mirvel can open. Plug in a "
                                   "microphone or headset; if it still isn't found, install PulseAudio Volume Control "
                                   "(the pavucontrol package), choose the microphone under Input Devices and click "
                                   "Grant again."),
                                QMessageBox::Ok, this);
    // Deleted when closed, and open shows it without blocking the Grant handler.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void PermissionsStep::showStatus()
{
    const int granted = m_status.grantedCount();
    m_progress->setText(tr("%1 of 3 granted").arg(granted));
    // Green only when all three are granted.
    setTextColor(m_progress, granted == 3 ? statusGreen() : emphasisColor(this, TextEmphasis::secondary));
    // With two granted, for example, the button reads "Continue · 2 of 3 granted" and still moves
    // on when pressed.
    m_continue->setText(granted == 3 ? tr("Continue") : tr("Continue · %1 of 3 granted").arg(granted));

    // The rows are rebuilt from scratch each time, each drawn against the current status.
    clearLayout(m_rows);
    m_rows->addWidget(permissionRow(QStringLiteral("display"), tr("Screen Recording"), screenDescription(m_status.screen),
                                    m_status.screen, [this] { grantScreen(); }, this));
    m_rows->addWidget(permissionRow(QStringLiteral("mic.fill"), tr("Microphone"),
                                    tr("Captures your voice in calls and in-person meetings. Needs a sound input; pick "
                                       "one in the desktop's sound settings."),
                                    m_status.microphone,
                                    [this] {
                                        // The re-check starts before the settings program opens;
                                        // later changes arrive through the poll or on activation
                                        // when the user returns.
                                        refresh();
                                        if (!openSoundSettings())
                                            explainMicrophoneSetup();
                                    },
                                    this));
    m_rows->addWidget(permissionRow(QStringLiteral("calendar"), tr("Calendar (optional)"),
                                    tr("Lets Mirvel spot upcoming meetings and offer to record them. Read-only — never "
                                       "modifies events. Uses the desktop's calendar service."),
                                    m_status.calendar,
                                    [this] {
                                        refresh();
                                        // Opens the online-accounts panel where the GNOME settings
                                        // program exists; elsewhere Grant only re-checks.
                                        openSettingsPanel(QStringLiteral("online-accounts"));
                                    },
                                    this));
}
