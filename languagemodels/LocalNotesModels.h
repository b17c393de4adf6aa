#pragma once

#include "languagemodels/MLXQwenVariant.h"
#include "languagemodels/NotesEngineService.h"

#include <memory>

// The downloaded local Qwen3 models as the notes selection sees them. Main thread.
class LocalNotesModels {
public:
    virtual ~LocalNotesModels() = default;
    virtual bool isDownloaded(MLXQwenVariant variant) = 0;
    // An engine on the variant's model; asked only for a downloaded variant.
    virtual std::unique_ptr<NotesEngineService> makeService(MLXQwenVariant variant) = 0;
};
