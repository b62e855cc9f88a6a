// Phrase ids of the user interface: the ordinals of their entries in
// "phrasesc.lng". An id is fixed by where its entry stands in the file; the
// heading line of every entry there carries the id and the name used here.
// Every layer of the user interface and the macro player take their ids from
// here, so that one number means one entry everywhere; where two situations
// show one entry, its second name is defined by its first. Every id a program
// asks for is a name of this header (the check of the shipped phrase file
// reads its ids here; a layout check fails on a number that reaches
// GetPhrase). This header needs nothing of the layers.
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


// The busy box: the waiting phrases of its operations.
inline constexpr uint16_t kBusyHelp = kMsgHelpMode;
inline constexpr uint16_t kBusyFormatHighDensity = 405;
inline constexpr uint16_t kBusyReturnLossChart = 420;
inline constexpr uint16_t kBusyFormatDoubleDensity = 431;
inline constexpr uint16_t kBusyPrintFiles = 454;

// Errors the user interface reports and shows (GenerateError, the error box).
inline constexpr uint16_t kErrMeasuring = 45;
inline constexpr uint16_t kErrNoTrace = 46;
inline constexpr uint16_t kErrDirectoryUnreadable = 109;
inline constexpr uint16_t kErrWavelength = 113;
inline constexpr uint16_t kErrBadFileName = 115;  // also a setting file that is not there
inline constexpr uint16_t kErrCannotCreateFile = 116;
inline constexpr uint16_t kErrShortNameClash = 118;  // the save key's numbering of the trace's name filled in
inline constexpr uint16_t kErrLoadFailed = 125;   // also a path too long to be loaded
inline constexpr uint16_t kErrHelpViewer = 127;
// The same number refuses the edit of an event at the end the threshold found.
inline constexpr uint16_t kErrAtThresholdEnd = kErrHelpViewer;
inline constexpr uint16_t kErrNoMemory = 128;
inline constexpr uint16_t kErrMacroNotCreated = 130;  // also a macro file that cannot be opened, or stops taking a recording
inline constexpr uint16_t kErrSaveFailed = 131;       // also a recorded macro that cannot be closed
inline constexpr uint16_t kErrDirNotCreated = 309;
inline constexpr uint16_t kErrScanRunning = 326;
inline constexpr uint16_t kErrNothingMarked = 333;
inline constexpr uint16_t kErrFilesNotCopied = 338;
inline constexpr uint16_t kErrPrintRunning = 340;
inline constexpr uint16_t kErrAveragingInRefresh = 348;
inline constexpr uint16_t kErrNameTooLong = 357;
inline constexpr uint16_t kErrOffsetInEventTable = 382;
inline constexpr uint16_t kErrRangePerSector = 383;
inline constexpr uint16_t kErrKeysFull = 387;
inline constexpr uint16_t kErrMarkersCoincide = 397;
inline constexpr uint16_t kErrNothingToContinue = 400;
inline constexpr uint16_t kErrPulseWidth = 403;  // the pulse width corrected to the span's
inline constexpr uint16_t kErrFormatFloppy = 404;
inline constexpr uint16_t kErrSectionsAutomatic = 411;
inline constexpr uint16_t kErrPrinterInstall = 412;  // also no printer to print on
inline constexpr uint16_t kErrSettingNotRecalled = 414;
// The notice of a start-up that brought the factory power-on setting back.
inline constexpr uint16_t kNoticeFactorySetting = kErrSettingNotRecalled;
inline constexpr uint16_t kErrFloppyUnreadable = 449;
inline constexpr uint16_t kErrSelftest = 469;
inline constexpr uint16_t kErrSelftestModule = 480;
inline constexpr uint16_t kErrNoEvents = 483;
inline constexpr uint16_t kErrAnalysisRefresh = 493;
inline constexpr uint16_t kErrSectionsChart = 503;
inline constexpr uint16_t kErrChartStart = 504;
inline constexpr uint16_t kErrNoEventNearby = 572;  // also no comment near the marker
inline constexpr uint16_t kErrSelftestBoard = 604;

// The trace window: the vertical unit and the marker readout's caption.
inline constexpr uint16_t kVerticalUnit = 36;
inline constexpr uint16_t kMarker = 359;
inline constexpr uint16_t kMarkers = 360;

// The parameter dialog's choices; the vertical offset's soft key shows "Auto" too.
inline constexpr uint16_t kTextAuto = 186;
inline constexpr uint16_t kTextManual = 188;
// The range's label of the parameter pane and of the trace list.
inline constexpr uint16_t kRangeLabel = 194;
// The event table's type of a landmark.
inline constexpr uint16_t kTypeLandmark = 512;

// The file and list dialogs: titles, rows, labels and progress.
inline constexpr uint16_t kFmtDate = 12;
inline constexpr uint16_t kFmtTime = 13;
inline constexpr uint16_t kPrinterBuiltIn = 24;
inline constexpr uint16_t kPrinterExternal = 25;
inline constexpr uint16_t kStorageFloppy = 87;
inline constexpr uint16_t kStorageHardDisk = 88;
inline constexpr uint16_t kTitleOpenTrace = 134;
inline constexpr uint16_t kTitlePlayMacro = kTitleOpenTrace;  // "Open"
inline constexpr uint16_t kTitleDeleteTrace = 136;
inline constexpr uint16_t kTitleSaveAs = 155;
inline constexpr uint16_t kTitleDeleteFolder = 139;
inline constexpr uint16_t kTitleCreateFolderList = 140;
inline constexpr uint16_t kDirListCloseRow = 142;
inline constexpr uint16_t kTraceListDateLabel = 185;
inline constexpr uint16_t kUnitMiles = 261;
inline constexpr uint16_t kUnitKilometres = 262;
inline constexpr uint16_t kUnitKilofeet = 263;
inline constexpr uint16_t kTraceListPane = 291;
inline constexpr uint16_t kTraceListType = 292;
inline constexpr uint16_t kColType = kTraceListType;  // the event table's column of the type
inline constexpr uint16_t kTraceListFolder = 293;
inline constexpr uint16_t kTraceListUnknown = 294;
inline constexpr uint16_t kDirListFreeSpace = 295;  // format of the free space in MB
inline constexpr uint16_t kDirListNoFreeSpace = 296;
inline constexpr uint16_t kRowDeleteThisFolder = 306;
inline constexpr uint16_t kRowNewFolderHere = 307;
inline constexpr uint16_t kTitleCopyFiles = 327;
inline constexpr uint16_t kTitleDeleteFiles = 329;
inline constexpr uint16_t kTitlePrintTraces = 331;
inline constexpr uint16_t kProgressCopying = 334;
inline constexpr uint16_t kProgressCopyFailed = 336;
inline constexpr uint16_t kTitlePrinterSetup = 380;
inline constexpr uint16_t kTitlePrinterInstall = 381;
inline constexpr uint16_t kTitleRecallSetting = 385;
inline constexpr uint16_t kTitleAssignKeys = 389;
inline constexpr uint16_t kTitleUnassignKeys = 390;
inline constexpr uint16_t kTitlePowerOnSetting = 393;
inline constexpr uint16_t kLabelFrom = 455;
inline constexpr uint16_t kLabelTo = 456;
inline constexpr uint16_t kNoComment = 561;

// The questions (the confirmation boxes) with their titles, buttons and the
// progress of their file operations.
inline constexpr uint16_t kConfWarningTitle = 135;
inline constexpr uint16_t kConfQuestionTitle = 150;
inline constexpr uint16_t kConfYes = 143;  // "OK"
inline constexpr uint16_t kButtonOk = kConfYes;  // the OK button of the set-up dialogs
inline constexpr uint16_t kConfStart = 145;
inline constexpr uint16_t kConfNew = 146;
inline constexpr uint16_t kConfModify = 147;
inline constexpr uint16_t kConfExpertMode = 42;
inline constexpr uint16_t kConfOverwrite = 566;
inline constexpr uint16_t kConfFormatFloppy = 413;
inline constexpr uint16_t kConfDeleteTrace = 137;
inline constexpr uint16_t kConfCopyFiles = 323;
inline constexpr uint16_t kConfDeleteFiles = 138;
inline constexpr uint16_t kConfDeleteDir = 322;
inline constexpr uint16_t kConfEventNearby = 148;
inline constexpr uint16_t kConfEventAtPosition = 149;
inline constexpr uint16_t kConfLandmark = 345;
inline constexpr uint16_t kConfChartMode = 590;
inline constexpr uint16_t kConfNetworkWarning = 486;
inline constexpr uint16_t kProgressDeleting = 335;
inline constexpr uint16_t kProgressDeleteFailed = 337;
// The questions and prompts of the analysis: landmarks, events, comments.
inline constexpr uint16_t kAskDeleteLandmark = 576;
inline constexpr uint16_t kAskDeleteAllLandmarks = 577;
inline constexpr uint16_t kAskDeleteEvent = 578;
inline constexpr uint16_t kAskDeleteComment = 579;
inline constexpr uint16_t kPromptReflection = 582;
inline constexpr uint16_t kPromptSplice = 583;
inline constexpr uint16_t kCaptionAddEvent = 584;
inline constexpr uint16_t kCaptionModifyEvent = 585;

// The text inputs: titles, the default folder name, the maximum's caption.
inline constexpr uint16_t kTextNewFolder = 94;
inline constexpr uint16_t kTitleCreateFolder = 95;
inline constexpr uint16_t kTitleLandmark = 343;
inline constexpr uint16_t kTitleMacroName = 344;
inline constexpr uint16_t kTitleSettingName = 384;
inline constexpr uint16_t kTitleEventComment = 574;
inline constexpr uint16_t kTitleTraceInfoLabel = 355;
inline constexpr uint16_t kTextMaximum = 457;

// The set-up dialogs: trace information, time and date, the serial ports,
// the network, the bus address.
inline constexpr uint16_t kTitleTraceInfo = kTraceListPane;  // "Trace Information"
inline constexpr uint16_t kTdTitle = 302;
inline constexpr uint16_t kTdDate = 100;
inline constexpr uint16_t kTdTime = 301;
inline constexpr uint16_t kRsTitlePortA = 377;
inline constexpr uint16_t kRsTitlePortB = 378;
inline constexpr uint16_t kRsBaudRate = 514;
inline constexpr uint16_t kRsParity = 515;
inline constexpr uint16_t kRsDataBits = 516;
inline constexpr uint16_t kRsStopBits = 517;
inline constexpr uint16_t kRsFlowControl = 518;
inline constexpr uint16_t kRsParityNone = 71;
inline constexpr uint16_t kRsParityEven = 72;
inline constexpr uint16_t kRsParityOdd = 73;
inline constexpr uint16_t kRsData7 = 74;
inline constexpr uint16_t kRsData8 = 75;
inline constexpr uint16_t kRsStop1 = 76;
inline constexpr uint16_t kRsStop15 = 77;
inline constexpr uint16_t kRsStop2 = 78;
inline constexpr uint16_t kRsFlowNone = 79;
inline constexpr uint16_t kRsFlowRtsCts = 80;
inline constexpr uint16_t kRsFlowXonXoff = 81;
inline constexpr uint16_t kNetTitle = 528;
inline constexpr uint16_t kNetStation = 529;
inline constexpr uint16_t kNetWorkgroup = 530;
inline constexpr uint16_t kNetDomain = 531;
inline constexpr uint16_t kNetSubnetMask = 532;
inline constexpr uint16_t kNetIPAddress = 533;
inline constexpr uint16_t kNetGateway = 534;
inline constexpr uint16_t kNetWINSServer = 535;
inline constexpr uint16_t kNetDNSServer = 536;
inline constexpr uint16_t kNetWINS = 537;
inline constexpr uint16_t kNetDNS = 538;
inline constexpr uint16_t kNetFirstUse = 519;
inline constexpr uint16_t kNetValueTooLong = 520;
inline constexpr uint16_t kNetBadIPAddress = 521;
inline constexpr uint16_t kNetBadSubnetMask = 522;
inline constexpr uint16_t kNetBadGateway = 523;
inline constexpr uint16_t kNetBadWINSServer = 524;
inline constexpr uint16_t kNetBadDNSServer = 525;
inline constexpr uint16_t kNetRestart = 526;
inline constexpr uint16_t kNetRegistryError = 527;
inline constexpr uint16_t kQmibTitle = 539;

// The event table (and its print): column heads, thresholds, event types.
inline constexpr uint16_t kColNumber = 313;
inline constexpr uint16_t kColLocation = 312;
inline constexpr uint16_t kColReflLoss = 311;
inline constexpr uint16_t kColInsLoss = 310;
inline constexpr uint16_t kColRefIndex = 200;  // also the parameter dialog's label
inline constexpr uint16_t kColAttenuation = 202;
inline constexpr uint16_t kColCumLoss = 203;
inline constexpr uint16_t kColScatter = 204;
inline constexpr uint16_t kScatterCoeff = 236;
inline constexpr uint16_t kSeveralIndexes = 273;  // "per section", also in the parameter panes
inline constexpr uint16_t kStatusAt = 264;
inline constexpr uint16_t kThresholds = 315;
inline constexpr uint16_t kThresholdNonRefl = 316;
inline constexpr uint16_t kThresholdRefl = 317;
inline constexpr uint16_t kThresholdEnd = 541;
inline constexpr uint16_t kTypeLoss = 507;
inline constexpr uint16_t kTypeGain = 508;
inline constexpr uint16_t kTypeReflective = 509;
inline constexpr uint16_t kTypeBend = 510;
inline constexpr uint16_t kTypeFiberEnd = 511;
inline constexpr uint16_t kTypeEndThreshold = 598;
// The threshold dialog's titles, by its mode.
inline constexpr uint16_t kTitleScatter = 50;
inline constexpr uint16_t kTitleNonReflThreshold = 298;
inline constexpr uint16_t kTitleReflThreshold = 297;
inline constexpr uint16_t kTitleFrontConnectorThreshold = 376;
inline constexpr uint16_t kTitleEndThreshold = 540;

// The parameter dialog and the parameter pane: groups, labels and lists.
inline constexpr uint16_t kGroupMeasurement = 464;
inline constexpr uint16_t kGroupFiber = 564;
inline constexpr uint16_t kGroupFrontConnector = 565;
inline constexpr uint16_t kGroupThresholds = 562;
inline constexpr uint16_t kLabelPulseWidth = 195;
inline constexpr uint16_t kLabelAutoMode = 190;
inline constexpr uint16_t kLabelMeasMode = 187;
inline constexpr uint16_t kLabelWarningLevel = 563;
inline constexpr uint16_t kModeLabel = 189;  // "Opt.Mode:"
inline constexpr uint16_t kMeasuringLabel = 396;
inline constexpr uint16_t kModeAveraging = 556;
inline constexpr uint16_t kModeRefresh = 557;
inline constexpr uint16_t kModeCw = 558;
inline constexpr uint16_t kModeReflChart = 559;
inline constexpr uint16_t kModeContinue = 560;
inline constexpr uint16_t kOptStandard = 552;
inline constexpr uint16_t kOptDynamic = 553;
inline constexpr uint16_t kOptResolution = 554;
inline constexpr uint16_t kOptLinearity = 555;
// The pane's short forms of the optimisation, the mode and the averaging.
inline constexpr uint16_t kStandard = 101;
inline constexpr uint16_t kDynamic = 52;
inline constexpr uint16_t kResolution = 53;
inline constexpr uint16_t kLinearity = 64;
inline constexpr uint16_t kReflectance = 415;
inline constexpr uint16_t kRealTime = 275;
inline constexpr uint16_t kContinuousWave = 450;

// The read-outs: the A-B modes and the labels of the loss and return loss.
inline constexpr uint16_t kTwoPointLoss = 65;
inline constexpr uint16_t kTwoPointAtt = 66;
inline constexpr uint16_t kLsaAtt = 67;
inline constexpr uint16_t kReturnLossAB = 594;
inline constexpr uint16_t kLossAtLabel = 304;
inline constexpr uint16_t kReflectanceLabel = 305;
inline constexpr uint16_t kLossToLabel = 303;
inline constexpr uint16_t kReturnReflectanceLabel = 350;
inline constexpr uint16_t kReturnLossLabel = 351;

// Menu items whose text the code sets: the macro's halt, the offset's item.
inline constexpr uint16_t kMenuHaltMacro = 4;
inline constexpr uint16_t kMenuContinueMacro = 6;
inline constexpr uint16_t kMenuHorizontalOffset = 586;  // "Set Hor. Offset to %s"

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
inline constexpr uint16_t kTitleParameters = kSkParamDialog;  // the dialog's title is its key's text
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
inline constexpr uint16_t kSkOverwriteMode = 487;  // soft key 4 while inserting
// Cancel and OK of several pages.
inline constexpr uint16_t kSkCancel = 144;
inline constexpr uint16_t kButtonCancel = kSkCancel;  // of the dialogs and the questions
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
inline constexpr uint16_t kSkClearOffset = kTextAuto;

}  // namespace phrase
