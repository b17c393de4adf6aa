#include "capture/QualityPreset.h"

QualityPreset qualityPreset(RecordingQuality quality)
{
    switch (quality) {
    case RecordingQuality::low: return {854, 480, 8, 400000, 0.5f};
    case RecordingQuality::standard: return {1280, 720, 10, 900000, 0.65f};
    case RecordingQuality::high: return {1920, 1080, 15, 2000000, 0.8f};
    }
    return {1280, 720, 10, 900000, 0.65f};
}
