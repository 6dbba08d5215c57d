#include "quillmoor/errors.h"
