#include "library/TranscriptSegment.h"
