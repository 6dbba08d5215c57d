#include "quillmoor/session/errors.h"
