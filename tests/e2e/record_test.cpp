#include <gtest/gtest.h>
#include "testing.h"
