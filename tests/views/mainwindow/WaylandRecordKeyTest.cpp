// Ctrl+R typed on the desktop's keyboard in a Wayland session: mutter's
// remote-desktop keyboard types into whatever surface the compositor focused,
// as a user's keyboard does. Runs inside tests/support/wayland-session.sh;
// repeat it (--gtest_repeat) to hunt focus races.
#include "ShellFixture.h"
#include "support/AppTestSupport.h"

#include "library/ModelPreferences.h"
#include "views/capture/PreRecordingSheet.h"
#include "views/mainwindow/RecordButton.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <utility>

using namespace std::chrono_literals;

namespace {
// Linux input key codes, as the compositor's virtual keyboard takes them.
constexpr uint keyLeftCtrl = 29;
constexpr uint keyR = 19;
constexpr uint keyEnter = 28;
constexpr uint keyLeftShift = 42;

// Notes whether a key press reached the program.
class KeySeen : public QObject {
public:
    explicit KeySeen(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_seen = m_seen || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == m_key);
        return false;
    }

private:
    const Qt::Key m_key;
    bool m_seen = false;
};

// A keyboard of mutter's own, through its RemoteDesktop D-Bus service. The
// seat gains the keyboard when the session starts. Plain method calls rather
// than QDBusInterface: that one introspects the service and keeps the meta-object
// it builds past exit, which the leak checker reports.
class DesktopKeyboard {
public:
    DesktopKeyboard()
    {
        const QDBusMessage session =
            call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service, QStringLiteral("CreateSession"));
        if (session.type() == QDBusMessage::ErrorMessage) {
            m_error = session.errorMessage();
            return;
        }
        m_sessionPath = qdbus_cast<QDBusObjectPath>(session.arguments().value(0)).path();
        const QDBusMessage started = callSession(QStringLiteral("Start"));
        if (started.type() == QDBusMessage::ErrorMessage)
            m_error = started.errorMessage();
    }

    ~DesktopKeyboard()
    {
        if (!m_sessionPath.isEmpty())
            callSession(QStringLiteral("Stop"));
    }

    const QString& error() const { return m_error; }

    // Keys typed before the program has bound the seat's new keyboard are
    // lost: waits until a Shift typed now and then reaches the program.
    bool typesIntoTheProgram()
    {
        KeySeen shift(Qt::Key_Shift);
        for (int attempt = 0; attempt < 50 && !shift.seen(); ++attempt) {
            type({keyLeftShift});
            AppTest::waitUntil([&] { return shift.seen(); }, 200);
        }
        return shift.seen();
    }

    // Presses the keys in order and lets go of them in reverse, a moment
    // apart, as a person types them.
    void type(std::initializer_list<uint> keys)
    {
        for (uint key : keys)
            send(key, true);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            send(*key, false);
    }

private:
    static inline const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

    static QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                             const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message);
    }

    QDBusMessage callSession(const QString& method, const QVariantList& arguments = {}) const
    {
        return call(m_sessionPath, service + QStringLiteral(".Session"), method, arguments);
    }

    void send(uint key, bool down)
    {
        const QDBusMessage reply = callSession(QStringLiteral("NotifyKeyboardKeycode"), {key, down});
        if (reply.type() == QDBusMessage::ErrorMessage)
            m_error = reply.errorMessage();
        QTest::qWait(20);
    }

    QString m_sessionPath;
    QString m_error;
};

QString nameOf(const QObject* object)
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("none");
}

// Where each Ctrl+R went: the window that got the key, and which window the
// program held active then.
class KeyTrail : public QObject {
public:
    KeyTrail() { qApp->installEventFilter(this); }

    std::string take() { return std::exchange(m_trail, {}).join(QStringLiteral("; ")).toStdString(); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool ctrlR = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                           static_cast<QKeyEvent*>(event)->keyCombination() == (Qt::CTRL | Qt::Key_R);
        if (ctrlR && receiver->isWindowType()) {
            m_trail << QStringLiteral("%1 to %2 (active window %3)")
                           .arg(event->type() == QEvent::KeyPress ? "key" : "shortcut check", receiver->objectName(),
                                nameOf(QApplication::activeWindow()));
        } else if (event->type() == QEvent::Shortcut) {
            m_trail << QStringLiteral("shortcut to %1").arg(nameOf(receiver));
        }
        return false;
    }

private:
    QStringList m_trail;
};

class WaylandRecordKeyTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("MIRVEL_TEST_SCREENCAST_TOKEN"))
            << "run inside tests/support/wayland-session.sh";
        ASSERT_EQ(QGuiApplication::platformName(), "wayland");
        preferences.setRecordingQuality(RecordingQuality::low);
        preferences.setScreenCastGrant(qEnvironmentVariable("MIRVEL_TEST_SCREENCAST_TOKEN"), {});
        capture.setScreenChoiceTimeout(4s);
    }

    void TearDown() override
    {
        if (capture.isRecording())
            QCoro::waitFor(capture.stop(store));
    }
};
}

TEST_F(WaylandRecordKeyTest, CtrlRTypedAfterTheSheetClosedStopsTheScreenRecording)
{
    DesktopKeyboard keyboard;
    ASSERT_TRUE(keyboard.error().isEmpty()) << keyboard.error().toStdString();
    KeyTrail trail;
    window();
    ASSERT_TRUE(AppTest::waitUntil([&] { return QApplication::activeWindow() == &window(); }, 10000));
    ASSERT_TRUE(keyboard.typesIntoTheProgram());

    keyboard.type({keyLeftCtrl, keyR});
    ASSERT_TRUE(AppTest::waitUntil([&] { return window().recordButton()->setupSheet(); })) << trail.take();
    ASSERT_TRUE(AppTest::waitUntil([&] { return QApplication::activeWindow() == window().recordButton()->setupSheet(); }));
    // Start is the sheet's default button; the screen is recorded as the sheet offers.
    keyboard.type({keyEnter});
    ASSERT_TRUE(AppTest::waitUntil([&] { return capture.isRecording() || capture.lastError(); }, 15000));
    ASSERT_TRUE(capture.isRecording()) << capture.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(capture.currentRecording()->mediaFilename, QStringLiteral("recording.mp4"));

    QTest::qWait(2000);
    trail.take();
    keyboard.type({keyLeftCtrl, keyR});
    EXPECT_TRUE(AppTest::waitUntil([&] { return !capture.isRecording() && !capture.isBusy(); }, 10000))
        << "Ctrl+R went: " << trail.take();
    EXPECT_TRUE(keyboard.error().isEmpty()) << keyboard.error().toStdString();
}
