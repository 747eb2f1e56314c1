#pragma once

#include "upper/user.h"
