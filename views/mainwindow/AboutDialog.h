#pragma once

#include <QDialog>

// The About window: name, version and build, who makes Mirvel and how to reach
// them (lines whose value this build does not carry are left out), and the
// libraries it is built with.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // "—" stands for a value the build does not carry.
    static QString versionText();
    static QString buildText();
};
