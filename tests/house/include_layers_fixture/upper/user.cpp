#include "upper/user.h"

#include "lower/base.h"
