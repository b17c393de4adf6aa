#include "library/MeetingNotes.h"
