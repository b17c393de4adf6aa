#pragma once

#include <QString>

#include <optional>

// A PulseAudio source (PipeWire's PulseAudio service serves too) and the sample
// format it records in.
struct AudioSourceInfo {
    QString name;
    int channels = 0;
    int sampleRate = 0;
};

namespace AudioDevices {
// The monitor source of the default output ("<default sink>.monitor"): what the
// system plays. Nothing when no server or no output answers.
std::optional<AudioSourceInfo> systemOutputMonitor();
// The default input when it is a real input, else the first real input; monitor
// sources never count. Nothing when the system has no input.
std::optional<AudioSourceInfo> microphone();
}
