/*
 * Registers the Qt environment during static initialisation, before the tests run.
 */
#include "tests/talvern/shell/qt_fixture.h"

static ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new shelltest::QtEnvironment);
