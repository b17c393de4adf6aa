#pragma once

#include <QProcess>
#include <QString>

class QTemporaryDir;

// Plays a sine on a PulseAudio sink (the default one when `sink` is empty) while it lives.
class TonePlayer {
public:
    TonePlayer(const QTemporaryDir& dir, double frequency, const QString& sink = {});
    ~TonePlayer();

private:
    QProcess m_player;
};
