/*
 * An empty test that passes once the header above compiles.
 */
#include "app/identify/pack_siblings.h"

#include <gtest/gtest.h>

TEST(PackResolve, Placeholder) {}
