#pragma once

#include "platform/UserFacingError.h"

#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Why the desktop's ScreenCast portal gave no screen; the text is for the user.
class ScreenCastError : public UserFacingError {
public:
    enum class Kind {
        portalMissing,  // no portal, or one without ScreenCast, on the session bus
        cancelled,      // the user closed the desktop's screen chooser
        refused,        // the portal answered with an error
        noAnswer,       // the chooser was not answered in time
        stream,         // the screen's PipeWire stream could not be read
    };

    ScreenCastError(QString message, Kind kind) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// One screen granted by the desktop's ScreenCast portal (xdg-desktop-portal on
// the session bus), held while the object lives: the PipeWire node that carries
// the screen and the PipeWire connection to read it through. Asks for one
// monitor with the cursor drawn in, and for a restore token that stays valid
// until the user revokes it (persist mode 2): given back, that token grants the
// same screen again without asking. A token the portal no longer knows makes
// the desktop show its chooser, as no token does.
//
// Opening blocks: it runs a local event loop for the portal's answers, so it
// belongs on a worker thread. The destructor closes the portal session, which
// ends the stream; any thread.
class ScreenCastSession {
public:
    struct Request {
        QString restoreToken;  // empty: the desktop asks the user for a screen
        // How long the desktop's chooser may take; the short steps around it have their own limit.
        std::chrono::milliseconds choiceTimeout{std::chrono::seconds(90)};
    };

    // Throws ScreenCastError.
    explicit ScreenCastSession(const Request& request);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Restores this grant later; empty when the portal gave none.
    const QString& restoreToken() const { return m_restoreToken; }
    // The screen's size in pixels as the portal reports it; empty when it does not.
    QSize size() const { return m_size; }
    quint32 node() const { return m_node; }
    // A new descriptor of the PipeWire connection for this session; the caller
    // owns it. Throws ScreenCastError.
    int openPipeWireRemote() const;

    // Whether the session bus has a portal that offers screen casts.
    static bool portalOffersScreenCast();

private:
    QString m_sessionHandle;
    QString m_restoreToken;
    QSize m_size;
    quint32 m_node = 0;
};
