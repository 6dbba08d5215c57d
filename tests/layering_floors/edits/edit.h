#pragma once
#include "base/base.h"
#include "kit/kit.h"
