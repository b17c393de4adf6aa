#pragma once

#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SettingsStore.h"
#include "support/MemoryKeyring.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Watches widgets while the event loop runs, every 10 ms: whether each is
// still the same widget, shown, at the same place in its window, so a test
// sees a row that was rebuilt, hidden or moved at any moment.
class PlaceWatch {
public:
    explicit PlaceWatch(const QList<QWidget*>& widgets)
    {
        for (QWidget* widget : widgets)
            m_watched.append({widget, place(widget)});
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(10);
    }

    // What changed first, or nothing.
    std::string firstChange()
    {
        look();
        return m_change.toStdString();
    }

private:
    static QPoint place(const QWidget* widget) { return widget->mapTo(widget->window(), QPoint(0, 0)); }
    static QString name(const QWidget* widget)
    {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* pressable = qobject_cast<const QAbstractButton*>(widget))
            text = pressable->text();
        return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), text);
    }

    void look()
    {
        for (qsizetype i = 0; i < m_watched.size() && m_change.isEmpty(); ++i) {
            const QWidget* widget = m_watched[i].first.data();
            const QPoint start = m_watched[i].second;
            if (!widget)
                m_change = QStringLiteral("widget %1 was deleted").arg(i);
            else if (!widget->isVisible())
                m_change = QStringLiteral("%1 was hidden").arg(name(widget));
            else if (const QPoint now = place(widget); now != start)
                m_change = QStringLiteral("%1 moved by (%2, %3) px")
                               .arg(name(widget))
                               .arg(now.x() - start.x())
                               .arg(now.y() - start.y());
        }
    }

    QList<std::pair<QPointer<QWidget>, QPoint>> m_watched;
    QString m_change;
    QTimer m_timer;
};

// A settings store and a keyring of its own per test, the keyring holding no API keys.
class SettingsTabTest : public ::testing::Test {
protected:

    // The first button of `widget` whose text is `text`.
    template <typename Button = QAbstractButton>
    static Button* button(const QWidget& widget, const QString& text)
    {
        for (Button* candidate : widget.findChildren<Button*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    // Saves what `widget` shows when MIRVEL_SCREENSHOT_DIR names a folder.
    static void shoot(QWidget& widget, const QString& name)
    {
        const QString shots = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        TestSupport::pump(30);
        widget.grab().save(shots + QStringLiteral("/settings-%1.png").arg(name));
    }

    SettingsStore store{TestSupport::temporaryRoot() + QStringLiteral("/settings-")
                        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json")};
    ModelPreferences prefs{store};
    MemoryKeyring keyring;
    KeyStore keys{keyring};
};
