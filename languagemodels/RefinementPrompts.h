#pragma once

#include "library/MeetingNotes.h"

// The prompts every refinement engine builds on: the critic's, the one asking
// for clarifying questions, and the reviser's. Pure functions; any thread.
QString buildCritiquePrompt(const QString& transcript, const MeetingNotes& notes);
QString buildClarificationPrompt(const QString& transcript, const MeetingNotes& notes);
QString buildRefinePrompt(const QString& transcript, const MeetingNotes& notes, const QList<Critique>& critiques,
                          const QList<ClarificationAnswer>& answers);

// The draft as the models see it: the stored notes form written compactly, with
// "/" escaped as "\/" and `generatedAt` as seconds since 1 January 2001.
QString draftJSON(const MeetingNotes& notes);
