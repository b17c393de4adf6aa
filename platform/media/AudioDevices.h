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

// Both ask the sound server and throw MediaError (kind soundServerUnreachable)
// when it cannot be reached: no server is a different fault from a server
// without devices, and the user fixes it differently.
namespace AudioDevices {
// The monitor source of the default output ("<default sink>.monitor"): what the
// system plays. Nothing when the server has no output.
std::optional<AudioSourceInfo> systemOutputMonitor();
// The default input when it is a real input, else the first real input; monitor
// sources never count. Nothing when the system has no input.
std::optional<AudioSourceInfo> microphone();
}
