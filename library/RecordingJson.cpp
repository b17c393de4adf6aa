#include "library/RecordingJson.h"
