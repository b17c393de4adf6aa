#include "library/RecordingStore.h"
