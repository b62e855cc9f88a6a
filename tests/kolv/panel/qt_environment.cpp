// One Qt application for the whole test run, ended before the program exits.
#include "panel_fixture.h"

static ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new paneltest::QtEnvironment);
