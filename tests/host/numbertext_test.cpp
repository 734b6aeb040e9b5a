#include <gtest/gtest.h>
#include "numbertext.h"
