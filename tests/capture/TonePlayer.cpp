/*
 * Writes a 30-second, 48 kHz mono sine WAV with sox into the given folder and plays it through
 * paplay for as long as the object exists.
 */
#include "TonePlayer.h"

#include "support/MediaInspection.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

TonePlayer::TonePlayer(const QTemporaryDir& dir, double frequency, const QString& sink)
{
    // The frequency is part of the file name, so two tones in the same folder get separate files.
    const QString wav = dir.filePath(QStringLiteral("tone%1.wav").arg(frequency));
    MediaInspection::run("sox", {"-n", "-r", "48000", "-c", "1", wav, "synth", "30", "sine", QString::number(frequency),
                                 "vol", "0.5"});
    QStringList arguments{wav};
    // With an empty sink, no device argument is passed.
    if (!sink.isEmpty())
        arguments.prepend("--device=" + sink);
    m_player.start("paplay", arguments);
    m_player.waitForStarted();
    TestSupport::pump(400);  // until the stream plays
}

TonePlayer::~TonePlayer()
{
    // The 30-second tone may still be playing, so the player is killed and then waited for.
    m_player.kill();
    m_player.waitForFinished();
}
