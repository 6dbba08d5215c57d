#pragma once

// Moved below the save and session layers; kept until every include names the new place.
#include "quillmoor/errors.h"
