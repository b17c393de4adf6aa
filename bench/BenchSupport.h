#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>

class QElapsedTimer;
class QScrollBar;
class QWidget;

// What the benchmarks share: a private home and screen for what they show,
// the clocks and memory they read, and the words their meetings say.
namespace bench {

// Private data, config and cache folders for this process (the folders the
// tests' support hands the program, TestSupport::folders), and the offscreen
// platform unless another one is set. Made before the application and kept
// for the whole run.
class PrivateHome {
public:
    PrivateHome();

private:
    QTemporaryDir m_folder;
};

// Runs the registered Google benchmarks inside an application of type `App`.
template <typename App>
int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double elapsedMilliseconds(const QElapsedTimer& timer);
// The CPU time this process has used, in milliseconds.
double cpuMilliseconds();
// The CPU time the calling thread has used, in milliseconds.
double threadCpuMilliseconds();
double residentMegabytes();

// How long the repaints took while scrolling through a view.
struct FrameTimes {
    std::size_t steps;
    double median;
    double p95;
    double worst;
};
// Scrolls from the top to the end in steps of `step` points (a wheel step of
// three lines' worth), repainting the viewport at each; at most `maxSteps`.
FrameTimes scrollThrough(QScrollBar& bar, QWidget& viewport, int step, std::size_t maxSteps);
void printFrameTimes(const FrameTimes& frames, int step);

// `count` words of meeting talk picked from a fixed vocabulary, without a full stop.
QString words(std::mt19937& random, int count);

// Texts that must not freeze a view: a megabyte (in UTF-8) of one character
// each, with no place to break a line ('a'), with a place after every
// character (spaces), or of four-byte characters (emoji).
struct HugeText {
    const char* name;
    QString text;
};
QList<HugeText> hugeTexts();

}
