#pragma once

// A header of the lowest layer that only the layers above include.
#include "services/settings/AppSettings.h"
