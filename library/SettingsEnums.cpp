#include "library/SettingsEnums.h"
