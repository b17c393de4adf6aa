#pragma once

#include "platform/UserFacingError.h"

// An export that could not be made or written; what() is the reason ("No space
// left on device"), which the save flow shows after "Couldn't export: ".
class ExportError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};
