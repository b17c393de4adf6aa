#include "platform/media/ScreenCastSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <optional>

#include <fcntl.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Steps that ask the user nothing answer at once; a portal that is being
// started by the bus may take a few seconds.
constexpr int quickStepMs = 10000;

// The portal's source types and cursor modes.
constexpr uint monitorSource = 1;
constexpr uint embeddedCursor = 2;
// Valid until the user revokes it.
constexpr uint persistUntilRevoked = 2;

// The portal's Response codes.
constexpr uint responseCancelled = 1;

QString text(const char* source)
{
    return QCoreApplication::translate("ScreenCastSession", source);
}

[[noreturn]] void failMissing()
{
    //: Screen recording fails: the Wayland session has no screen-sharing portal
    throw ScreenCastError(text("The desktop's screen-sharing portal is not available, so Mirvel can't record the "
                               "screen. Install xdg-desktop-portal and the portal for your desktop (for example "
                               "xdg-desktop-portal-gnome or xdg-desktop-portal-kde), log out and in again, or "
                               "record audio only."),
                          ScreenCastError::Kind::portalMissing);
}

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QDBusMessage portalCall(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
    message.setArguments(arguments);
    return message;
}

std::optional<uint> screenCastProperty(const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({screenCastInterface, name});
    const QDBusMessage reply = bus().call(get, QDBus::Block, quickStepMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

// Waits for the Response signal of one portal request, in a local event loop
// of the calling thread.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    explicit ResponseWaiter(const QString& requestPath) : m_path(requestPath) { listen(m_path); }
    ~ResponseWaiter() override { stopListening(); }

    // The request's handle as the call returned it; an older portal may choose its own.
    void follow(const QString& returnedPath)
    {
        if (returnedPath == m_path)
            return;
        stopListening();
        m_path = returnedPath;
        listen(m_path);
    }

    // The results of a Response 0; throws ScreenCastError for any other answer
    // or none within `timeoutMs`.
    QVariantMap wait(int timeoutMs)
    {
        if (!m_code) {
            QTimer timeout;
            timeout.setSingleShot(true);
            connect(&timeout, &QTimer::timeout, &m_loop, &QEventLoop::quit);
            timeout.start(timeoutMs);
            m_loop.exec();
        }
        if (!m_code) {
            // Takes the desktop's dialog away with the request.
            bus().call(QDBusMessage::createMethodCall(portalService, m_path, requestInterface, QStringLiteral("Close")),
                       QDBus::NoBlock);
            //: Screen recording fails: the desktop's screen chooser got no answer in time
            throw ScreenCastError(text("The desktop did not answer the request to share the screen within %1 "
                                       "seconds. Click Record again and pick a screen in the desktop's dialog, or "
                                       "record audio only.")
                                      .arg((timeoutMs + 999) / 1000),
                                  ScreenCastError::Kind::noAnswer);
        }
        if (*m_code == responseCancelled)
            //: Screen recording fails: the user closed the desktop's screen chooser
            throw ScreenCastError(text("The screen choice was cancelled, so nothing was recorded. Click Record again "
                                       "and pick a screen to share, or record audio only."),
                                  ScreenCastError::Kind::cancelled);
        if (*m_code != 0)
            //: Screen recording fails: the desktop's screen-sharing portal answered with an error
            throw ScreenCastError(text("The desktop refused to share the screen. Click Record again, or record audio "
                                       "only."),
                                  ScreenCastError::Kind::refused);
        return m_results;
    }

public slots:
    void respond(uint code, const QVariantMap& results)
    {
        m_code = code;
        m_results = results;
        m_loop.quit();
    }

private:
    void listen(const QString& path)
    {
        bus().connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                      SLOT(respond(uint, QVariantMap)));
    }
    void stopListening()
    {
        bus().disconnect(portalService, m_path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(respond(uint, QVariantMap)));
    }

    QString m_path;
    QEventLoop m_loop;
    std::optional<uint> m_code;
    QVariantMap m_results;
};

// Handle tokens are unique within this process's connection.
QString nextToken(const char* prefix)
{
    static std::atomic<int> counter = 0;
    return QStringLiteral("mirvel_%1%2").arg(QLatin1StringView(prefix)).arg(++counter);
}

QString requestPathFor(const QString& token)
{
    QString sender = bus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Calls a portal method that answers through a Request, and waits for its results.
QVariantMap request(const QString& method, QVariantList arguments, QVariantMap options, int timeoutMs)
{
    const QString token = nextToken("request");
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    ResponseWaiter waiter(requestPathFor(token));
    const QDBusMessage reply = bus().call(portalCall(method, arguments), QDBus::Block, quickStepMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (reply.errorName().startsWith(QLatin1StringView("org.freedesktop.DBus.Error.")))
            failMissing();
        throw ScreenCastError(reply.errorMessage(), ScreenCastError::Kind::refused);
    }
    waiter.follow(reply.arguments().first().value<QDBusObjectPath>().path());
    return waiter.wait(timeoutMs);
}

QVariantMap createSession()
{
    // A backend whose chooser was left unanswered quits. The bus starts it again
    // at the next call, and until the new one offers screen casts the portal
    // refuses every session: on a busy machine that takes a while. Nothing is
    // shown to the user by this step, so asking again costs nothing.
    const QDeadlineTimer restarting(quickStepMs);
    for (;;) {
        try {
            return request(QStringLiteral("CreateSession"), {},
                           {{QStringLiteral("session_handle_token"), nextToken("session")}}, quickStepMs);
        } catch (const ScreenCastError& error) {
            if (error.kind() != ScreenCastError::Kind::refused || restarting.hasExpired())
                throw;
        }
        QThread::msleep(200);
    }
}

void closeSession(const QString& handle)
{
    if (!handle.isEmpty())
        bus().call(QDBusMessage::createMethodCall(portalService, handle, sessionInterface, QStringLiteral("Close")),
                   QDBus::NoBlock);
}

struct GrantedStream {
    quint32 node = 0;
    QSize size;
};

std::optional<GrantedStream> firstStream(const QVariant& streams)
{
    const QDBusArgument list = streams.value<QDBusArgument>();
    if (list.currentType() != QDBusArgument::ArrayType)
        return std::nullopt;
    std::optional<GrantedStream> first;
    list.beginArray();
    while (!list.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        list.beginStructure();
        list >> node >> properties;
        list.endStructure();
        if (first)
            continue;
        first = GrantedStream{node, {}};
        const QDBusArgument size = properties.value(QStringLiteral("size")).value<QDBusArgument>();
        if (size.currentType() == QDBusArgument::StructureType) {
            int width = 0;
            int height = 0;
            size.beginStructure();
            size >> width >> height;
            size.endStructure();
            first->size = QSize(width, height);
        }
    }
    list.endArray();
    return first;
}
}

bool ScreenCastSession::portalOffersScreenCast()
{
    if (!bus().isConnected())
        return false;
    const std::optional<uint> sourceTypes = screenCastProperty(QStringLiteral("AvailableSourceTypes"));
    return sourceTypes && (*sourceTypes & monitorSource);
}

ScreenCastSession::ScreenCastSession(const Request& wanted)
{
    if (!bus().isConnected())
        failMissing();
    const std::optional<uint> cursorModes = screenCastProperty(QStringLiteral("AvailableCursorModes"));
    if (!cursorModes)
        failMissing();

    const QVariantMap created = createSession();
    m_sessionHandle = created.value(QStringLiteral("session_handle")).toString();
    try {
        const QDBusObjectPath session(m_sessionHandle);
        const int choiceMs = int(wanted.choiceTimeout.count());
        QVariantMap selection{{QStringLiteral("types"), QVariant::fromValue(monitorSource)},
                              {QStringLiteral("multiple"), false},
                              {QStringLiteral("persist_mode"), QVariant::fromValue(persistUntilRevoked)}};
        if (*cursorModes & embeddedCursor)
            selection.insert(QStringLiteral("cursor_mode"), QVariant::fromValue(embeddedCursor));
        if (!wanted.restoreToken.isEmpty())
            selection.insert(QStringLiteral("restore_token"), wanted.restoreToken);
        request(QStringLiteral("SelectSources"), {QVariant::fromValue(session)}, selection, choiceMs);
        const QVariantMap started =
            request(QStringLiteral("Start"), {QVariant::fromValue(session), QString()}, {}, choiceMs);
        const std::optional<GrantedStream> stream = firstStream(started.value(QStringLiteral("streams")));
        if (!stream)
            //: Screen recording fails: the portal granted no screen
            throw ScreenCastError(text("The desktop shared no screen. Click Record again and pick a screen, or "
                                       "record audio only."),
                                  ScreenCastError::Kind::refused);
        m_node = stream->node;
        m_size = stream->size;
        m_restoreToken = started.value(QStringLiteral("restore_token")).toString();
    } catch (...) {
        closeSession(m_sessionHandle);
        throw;
    }
}

ScreenCastSession::~ScreenCastSession()
{
    closeSession(m_sessionHandle);
}

int ScreenCastSession::openPipeWireRemote() const
{
    const QDBusMessage reply = bus().call(
        portalCall(QStringLiteral("OpenPipeWireRemote"), {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QVariantMap()}),
        QDBus::Block, quickStepMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw ScreenCastError(reply.errorMessage(), ScreenCastError::Kind::stream);
    const QDBusUnixFileDescriptor remote = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    // The message's descriptor closes with it.
    const int fd = remote.isValid() ? fcntl(remote.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
    if (fd < 0)
        throw ScreenCastError(QStringLiteral("The portal gave no PipeWire connection"), ScreenCastError::Kind::stream);
    return fd;
}

#include "ScreenCastSession.moc"
