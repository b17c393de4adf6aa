#include "library/ModelPreferences.h"
