#include "library/KeyStore.h"
