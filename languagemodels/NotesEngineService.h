#pragma once

#include "languagemodels/NotesProvider.h"

// An engine that writes and refines notes: the cloud services, the on-device
// service and the local-model service are all of this kind.
class NotesEngineService : public NotesProvider, public NotesRefinementProvider {};
