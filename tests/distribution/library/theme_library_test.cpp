#include "distribution/theme_library.h"
