#pragma once

#include "kit/core/OQBackupFilterItem.h"
