#pragma once

#include "library/SettingsEnums.h"

// Size, rate and encoding of the screen video for one recording quality.
struct QualityPreset {
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
    qint64 averageBitRate = 0;  // bits per second
    float quality = 0;
    // At least one key frame every 10 seconds.
    int maxKeyFrameInterval() const { return framesPerSecond * 10; }
};

QualityPreset qualityPreset(RecordingQuality quality);
