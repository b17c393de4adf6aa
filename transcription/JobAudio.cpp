/*
 * Each transcription job gets a hidden folder inside the meeting folder, named ".transcription-"
 * plus six characters from mkdtemp, holding one audio file named fileName. remove() deletes that
 * file and then tries to rmdir its folder, which succeeds only once the folder is empty.
 * removeLeftovers sweeps every folder of that exact name shape except the one holding `keep`.
 */
#include "transcription/JobAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include <stdlib.h>

namespace {
// mkdtemp fills the six X with letters and digits.
const QString folderPrefix = QStringLiteral(".transcription-");
constexpr qsizetype uniqueLength = 6;

bool isJobFolderName(const QString& name)
{
    // Only the prefix plus exactly six ASCII letters or digits match, so names like
    // ".transcription-abc" are left alone.
    if (!name.startsWith(folderPrefix) || name.size() != folderPrefix.size() + uniqueLength)
        return false;
    const QStringView unique = QStringView(name).mid(folderPrefix.size());
    return std::all_of(unique.begin(), unique.end(), [](QChar c) {
        return c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode()));
    });
}
}

QString JobAudio::reserve(const QString& meetingFolder)
{
    QByteArray folder = QFile::encodeName(meetingFolder + u'/' + folderPrefix + QString(uniqueLength, u'X'));
    // mkdtemp rewrites the XXXXXX in place within the buffer; on failure, errno is thrown as a
    // system_error.
    if (!::mkdtemp(folder.data()))
        throw std::system_error(errno, std::generic_category());
    return QFile::decodeName(folder) + u'/' + fileName;
}

void JobAudio::remove(const QString& audioPath)
{
    const QFileInfo audio(audioPath);
    QFile::remove(audioPath);
    QDir().rmdir(audio.path());
}

void JobAudio::removeLeftovers(const QString& meetingFolder, const QString& mediaPath, const QString& keep)
{
    const QFileInfoList entries = QDir(meetingFolder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Symlinks are skipped so the sweep never deletes through a link, and a media file that
        // happens to match the name shape is skipped too.
        if (entry.isSymLink() || !isJobFolderName(entry.fileName()) || entry.filePath() == mediaPath)
            continue;
        const QString audio = entry.filePath() + u'/' + fileName;
        if (audio != keep)
            remove(audio);
    }
}
