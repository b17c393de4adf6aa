#pragma once

#include <QObject>

// The application object: owns the long-lived managers and the main window.
class MirvelApp : public QObject {
    Q_OBJECT
public:
    explicit MirvelApp(QObject* parent = nullptr);
    void show();
};
