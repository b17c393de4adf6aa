#pragma once

#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SettingsStore.h"
#include "support/MemoryKeyring.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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
