#pragma once

#include <QString>

// Where a transcription job's extracted audio lives: "audio.m4a" in a folder
// of the job's own inside the meeting's folder, made exclusively with a name no
// other entry has. The meeting's folder may hold files of the user's under any
// name (its media is whatever `mediaFilename` says, "audio.m4a" included), so
// the job never writes, nor deletes, a path it did not make. Any thread.
namespace JobAudio {
// The file name inside the job's folder; also the name the upload carries.
inline const QString fileName = QStringLiteral("audio.m4a");

// Makes the job's folder in `meetingFolder` (readable by the user alone) and
// returns the path the audio is to be written to, where nothing is yet.
// Throws std::system_error when the folder cannot be made, for instance
// because the meeting's folder is gone.
QString reserve(const QString& meetingFolder);

// Removes the audio at a path `reserve` gave, then its folder once that is
// empty: nothing else, were anyone to put something there. Failures are ignored.
void remove(const QString& audioPath);

// Removes what jobs cut off by a killed program left in `meetingFolder`: the
// folders that bear the job folders' form of name, each with the audio in it
// and only that. `keep` (the running job's audio) and a meeting's media file of
// such a name are left alone. Failures are ignored.
void removeLeftovers(const QString& meetingFolder, const QString& mediaPath, const QString& keep);
}
