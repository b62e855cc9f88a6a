// Phrase ids of the shell: the ordinals of their entries in "phrasesc.lng".
// An id is fixed by where its entry stands in the file; the heading line of
// every entry there carries the id and the name used here.
#pragma once

#include <cstdint>

namespace phrase {

// Message line: phrases that the user interface and the other processes push.
inline constexpr uint16_t kMsgScanRunning = 28;
inline constexpr uint16_t kMsgPrintRunning = 30;
inline constexpr uint16_t kMsgHelpMode = 398;
inline constexpr uint16_t kMsgNoIoBoard = 467;
inline constexpr uint16_t kMsgNoBoard = 468;
inline constexpr uint16_t kMsgSelftestNoAnswer = 470;
inline constexpr uint16_t kMsgBoardNoAnswer = 471;
inline constexpr uint16_t kMsgBoardStopped = 472;
inline constexpr uint16_t kMsgDcSupply = 473;
inline constexpr uint16_t kMsgBatteryLow = 474;
inline constexpr uint16_t kMsgSelftestPassed = 479;
inline constexpr uint16_t kHintNewParameters = 485;
inline constexpr uint16_t kMsgMacroInProgress = 491;

// The notice of a start-up that brought the factory power-on setting back.
inline constexpr uint16_t kNoticeFactorySetting = 414;

// The busy box: the waiting phrases of its operations.
inline constexpr uint16_t kBusyHelp = 398;
inline constexpr uint16_t kBusyFormatHighDensity = 405;
inline constexpr uint16_t kBusyReturnLossChart = 420;
inline constexpr uint16_t kBusyFormatDoubleDensity = 431;
inline constexpr uint16_t kBusyPrintFiles = 454;

// Errors the shell reports and shows (GenerateError, the error box).
inline constexpr uint16_t kErrMeasuring = 45;
inline constexpr uint16_t kErrNoTrace = 46;
inline constexpr uint16_t kErrWavelength = 113;
inline constexpr uint16_t kErrFloppyWrite = 116;
inline constexpr uint16_t kErrHelpViewer = 127;
inline constexpr uint16_t kErrSaveFailed = 131;
inline constexpr uint16_t kErrDirNotCreated = 309;
inline constexpr uint16_t kErrScanRunning = 326;
inline constexpr uint16_t kErrAveragingInRefresh = 348;
inline constexpr uint16_t kErrOffsetInEventTable = 382;
inline constexpr uint16_t kErrRangePerSector = 383;
inline constexpr uint16_t kErrNameTooLong = 357;
inline constexpr uint16_t kErrMarkersCoincide = 397;
inline constexpr uint16_t kErrNothingToContinue = 400;
inline constexpr uint16_t kErrPulseWidth = 403;
inline constexpr uint16_t kErrSectionsAutomatic = 411;
inline constexpr uint16_t kErrNoEvents = 483;
inline constexpr uint16_t kErrSelftest = 469;
inline constexpr uint16_t kErrSelftestModule = 480;
inline constexpr uint16_t kErrAnalysisRefresh = 493;
inline constexpr uint16_t kErrSectionsChart = 503;
inline constexpr uint16_t kErrChartStart = 504;
inline constexpr uint16_t kErrSelftestBoard = 604;

// The About box's labels of the mainframe and the module.
inline constexpr uint16_t kAboutMainframe = 225;
inline constexpr uint16_t kAboutModule = 226;

// Soft-key labels, by label page.
// Page 1: the popup menus.
inline constexpr uint16_t kSkSettings = 26;
inline constexpr uint16_t kSkAnalysis = 27;
inline constexpr uint16_t kSkFile = 33;
inline constexpr uint16_t kSkView = 34;
inline constexpr uint16_t kSkConfig = 35;
inline constexpr uint16_t kSkToParameters = 549;
// Page 2: the measurement parameters.
inline constexpr uint16_t kSkStart = 43;
inline constexpr uint16_t kSkSpan = 47;
inline constexpr uint16_t kSkPulseWidth = 196;
inline constexpr uint16_t kSkWavelength = 197;
inline constexpr uint16_t kSkAveragingTime = 198;
inline constexpr uint16_t kSkMore = 548;
// Page 3: further functions.
inline constexpr uint16_t kSkParamDialog = 542;
inline constexpr uint16_t kSkOptimization = 543;
inline constexpr uint16_t kSkRefractiveIndex = 544;
inline constexpr uint16_t kSkVerticalOffset = 545;
inline constexpr uint16_t kSkToMenus = 547;
// Page 4: Easy-mode user keys.
inline constexpr uint16_t kSkMoreUserKeys = 388;
inline constexpr uint16_t kSkExpertMode = 41;
// Page 5: text input.
inline constexpr uint16_t kSkCursorRight = 37;
inline constexpr uint16_t kSkCursorLeft = 38;
inline constexpr uint16_t kSkDeleteChar = 102;
inline constexpr uint16_t kSkInsertMode = 488;
// Cancel and OK of several pages.
inline constexpr uint16_t kSkCancel = 144;
inline constexpr uint16_t kSkOk = 40;
// Pages 6 and 7: subtraction and two-way measurement.
inline constexpr uint16_t kSkMoveMarker = 208;
inline constexpr uint16_t kSkShiftTrace = 209;
inline constexpr uint16_t kSkSubtract = 210;
inline constexpr uint16_t kSkTwoWay = 211;
inline constexpr uint16_t kSkAdjustLevel = 465;
// Page 8: refractive index and scatter per section.
inline constexpr uint16_t kSkSectionIndex = 199;
inline constexpr uint16_t kSkSectionScatter = 201;
// Page 10: help.
inline constexpr uint16_t kSkHelp1 = 406;
inline constexpr uint16_t kSkHelp2 = 407;
inline constexpr uint16_t kSkHelp3 = 408;
inline constexpr uint16_t kSkHelp4 = 409;
inline constexpr uint16_t kSkHelp6 = 410;
// Page 11: trace slots and the storage medium.
inline constexpr uint16_t kSkEmptySlot = 484;
inline constexpr uint16_t kSkFloppy = 550;
inline constexpr uint16_t kSkHardDisk = 551;
// Page 12: macro playing.
inline constexpr uint16_t kSkHaltMacro = 494;
inline constexpr uint16_t kSkContinueMacro = 495;
inline constexpr uint16_t kSkStopMacro = 496;
// Page 13: vertical offset.
inline constexpr uint16_t kSkClearOffset = 186;

}  // namespace phrase
