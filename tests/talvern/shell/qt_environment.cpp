/*
 * Hands gtest the one QtEnvironment that wraps the whole test run.
 */
#include "qt_fixture.h"

static ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new shelltest::QtEnvironment);
