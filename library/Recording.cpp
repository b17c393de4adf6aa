#include "library/Recording.h"
