// The detection prompt on a real X display: the offscreen platform hands every
// new window the focus, so what the prompt does to the keyboard shows only here.
#include "ShellFixture.h"
#include "platform/RandomUuid.h"
#include "support/AppTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {
using DetectionFocusTest = ShellFixture;
}

TEST_F(DetectionFocusTest, ThePromptLeavesTheKeyboardWhereTheUserIsTyping)
{
    // The user is typing a file name in a dialog of the main window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QDialog typing(&window());
    auto* fileName = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&typing));
    fileName->setFocus();
    TestSupport::pump(100);
    ASSERT_EQ(QApplication::focusWidget(), fileName);

    detector.setPending(DetectedMeeting{randomUuid(), QStringLiteral("Weekly sync"), QDateTime::currentDateTimeUtc(),
                                        {}, std::nullopt, {}});
    ASSERT_NE(window().detectionSheet(), nullptr);
    TestSupport::pump(300);

    EXPECT_TRUE(window().detectionSheet()->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &typing);
    EXPECT_EQ(QApplication::focusWidget(), fileName);
    EXPECT_FALSE(capture.isRecording());
}
