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

QCoro::Task<> ScreenChoice::chooseAgain(ModelPreferences& prefs, std::chrono::milliseconds timeout)
{
    // The session ends once the grant is known: only the token is kept.
    auto asking = runInBackground([timeout] {
        const ScreenCastSession session({QString(), timeout});
        return std::pair{session.restoreToken(), session.size()};
    });
    const auto [token, size] = co_await asking;
    if (!token.isEmpty())
        prefs.setScreenCastGrant(token, size);
}
