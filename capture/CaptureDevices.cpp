/*
 * Builds the system's CaptureDevices: the two audio lookups are taken from AudioDevices, and three
 * openers each construct a grabber of one kind from its source or settings.
 */
#include "capture/CaptureDevices.h"

CaptureDevices CaptureDevices::system()
{
    return {
        &AudioDevices::systemOutputMonitor,
        &AudioDevices::microphone,
        [](const AudioSourceInfo& source) { return std::make_unique<AudioGrabber>(source); },
        [](const ScreenGrabber::Settings& settings) { return std::make_unique<ScreenGrabber>(settings); },
        [](const ScreenCastGrabber::Settings& settings) { return std::make_unique<ScreenCastGrabber>(settings); },
    };
}
