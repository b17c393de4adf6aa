/*
 * Starts a diarizer build on a WAV file, waits with no time limit, and scans its standard output
 * line by line into turns; announcedTools falls back to this tree's own tool and prints the list.
 */
#include "DiarizeToolRun.h"

#include <QProcess>

#include <cstdio>
#include <stdexcept>

std::vector<diarization::SpeakerTurn> runDiarizeTool(const QString& tool, const QString& wav)
{
    QProcess process;
    process.start(tool, {"--audio", wav, "--threads", "2"});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((tool + " failed: " + QString::fromUtf8(process.readAllStandardError())).toStdString());
    std::vector<diarization::SpeakerTurn> turns;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        diarization::SpeakerTurn turn;
        // Lines that do not scan as an integer and two numbers, such as the empty piece after the
        // last newline, are skipped.
        if (std::sscanf(line.constData(), "%d %lf %lf", &turn.speaker, &turn.start, &turn.end) == 3)
            turns.push_back(turn);
    }
    return turns;
}

std::vector<QString> announcedTools(std::vector<QString> given)
{
    if (given.empty())
        given.push_back(QStringLiteral(MIRVEL_DIARIZE_TOOL));
    for (std::size_t t = 0; t < given.size(); ++t)
        std::printf("tool %zu: %s\n", t + 1, qPrintable(given[t]));
    return given;
}
