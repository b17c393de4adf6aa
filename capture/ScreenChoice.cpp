#include "capture/ScreenChoice.h"

#include "library/ModelPreferences.h"
#include "platform/Background.h"
#include "platform/media/ScreenAccess.h"
#include "platform/media/ScreenCastSession.h"

#include <QCoreApplication>

#include <utility>

bool ScreenChoice::isGrantedByDesktop()
{
    return ScreenAccess::route() == ScreenAccess::Route::portal;
}

std::optional<QString> ScreenChoice::grantedScreenLabel(const ModelPreferences& prefs)
{
    if (prefs.screenCastRestoreToken().isEmpty())
        return std::nullopt;
    //: The screen a Wayland desktop shared with Mirvel, in the display pickers
    const QString label = QCoreApplication::translate("ScreenChoice", "Screen shared by the desktop");
    const QSize size = prefs.screenCastScreenSize();
    if (size.isEmpty())
        return label;
    return label + QStringLiteral(" — %1×%2").arg(size.width()).arg(size.height());
}

namespace {
// The portal's texts speak of a recording that did not start; here no
// recording was asked for, and the screen kept before stays.
[[noreturn]] void failChoice(const ScreenCastError& error, std::chrono::milliseconds timeout)
{
    switch (error.kind()) {
    case ScreenCastError::Kind::cancelled:
        //: Settings → Recording, Wayland: the user closed the desktop's screen chooser
        throw ScreenCastError(QCoreApplication::translate("ScreenChoice", "The screen choice was cancelled, so the "
                                                                          "screen for recordings stays as it was."),
                              error.kind());
    case ScreenCastError::Kind::noAnswer:
        //: Settings → Recording, Wayland: the desktop's screen chooser got no answer in time; %1 is seconds
        throw ScreenCastError(QCoreApplication::translate("ScreenChoice", "The desktop did not answer the request to "
                                                                          "share the screen within %1 seconds, so the "
                                                                          "screen for recordings stays as it was.")
                                  .arg((timeout.count() + 999) / 1000),
                              error.kind());
    case ScreenCastError::Kind::refused:
        //: Settings → Recording, Wayland: the desktop's screen-sharing portal refused or shared no screen
        throw ScreenCastError(QCoreApplication::translate("ScreenChoice", "The desktop shared no screen, so the "
                                                                          "screen for recordings stays as it was."),
                              error.kind());
    case ScreenCastError::Kind::portalMissing:
    case ScreenCastError::Kind::stream:
        throw error;
    }
    throw error;
}
}

QCoro::Task<> ScreenChoice::chooseAgain(ModelPreferences& prefs, std::chrono::milliseconds timeout)
{
    // The session ends once the grant is known: only the token is kept.
    auto asking = runInBackground([timeout] {
        try {
            const ScreenCastSession session({QString(), timeout});
            return std::pair{session.restoreToken(), session.size()};
        } catch (const ScreenCastError& error) {
            failChoice(error, timeout);
        }
    });
    const auto [token, size] = co_await asking;
    if (!token.isEmpty())
        prefs.setScreenCastGrant(token, size);
}
