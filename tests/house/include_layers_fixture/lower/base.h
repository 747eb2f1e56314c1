#pragma once

#include <string>

#include "upper/user.h"
