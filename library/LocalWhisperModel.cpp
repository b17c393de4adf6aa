#include "library/LocalWhisperModel.h"
