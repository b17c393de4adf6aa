#include "views/common/AppIcon.h"
#include "views/mainwindow/AboutDialog.h"
#include "views/onboarding/OnboardingSteps.h"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
// The picture the widget shows, at its size.
QImage shownPicture(const QWidget& widget)
{
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            return label->pixmap().toImage();
    }
    return {};
}

QImage launcherIcon(int size)
{
    return applicationIcon().pixmap(size, size).toImage();
}
}

// The launcher's icon everywhere, never a stand-in symbol.
TEST(AboutDialogTest, AboutAndTheWelcomeShowTheLaunchersIcon)
{
    const AboutDialog about;
    EXPECT_EQ(shownPicture(about), launcherIcon(64));
    const WelcomeStep welcome([] {});
    EXPECT_EQ(shownPicture(welcome), launcherIcon(128));
}

// The build is the package's: the commit's date and time and its short hash.
TEST(AboutDialogTest, BuildIsTheCommitsBuild)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^git[0-9]{14}\\.([0-9a-f]{7,}|nogit)$"))
                    .match(AboutDialog::buildText())
                    .hasMatch())
        << AboutDialog::buildText().toStdString();
}
