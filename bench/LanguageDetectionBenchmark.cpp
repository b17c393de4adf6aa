// The language check of a finished transcript reads the whole text, however
// long: a three-hour meeting of some 27,000 words in about 2,000 sentences,
// English with a Spanish sentence in every ten.

#include "transcription/LanguageDetection.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {
QString longTranscript()
{
    const QString english = QStringLiteral("So the quarterly budget review moves to next Tuesday and everyone brings their numbers. ");
    const QString spanish = QStringLiteral("Vale, entonces revisamos el presupuesto el martes con todas las cifras. ");
    QString text;
    for (int sentence = 0; sentence < 2000; ++sentence)
        text += sentence % 10 == 9 ? spanish : english;
    return text;
}

void wholeTranscript(benchmark::State& state)
{
    const QString transcript = longTranscript();
    for (auto _ : state)
        benchmark::DoNotOptimize(dominantLanguage(transcript, 0.85));
    state.SetBytesProcessed(state.iterations() * transcript.toUtf8().size());
}
BENCHMARK(wholeTranscript)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
