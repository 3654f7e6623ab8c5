// Engine result codes and error reporting.
//
// Every engine function returns an int: 0 success, a negative error code (the kErr* constants, each
// with a text in the error-code table), or a small positive condition (the kRet* constants), which is
// not an error. Test errors with rc < 0 and conditions by name.
//
// An error is raised once, where it is found, with a location (error4catalogue.h says which numbers
// exist): error4raise records code and location in the context and dispatches them to the context's
// error hook, to the last context whose hook was called (for sites without a context), or to the
// built-in error box on standard error. The context then stays in the error state (errorCode < 0) until
// a caller sets errorCode back to 0; meanwhile every engine operation refuses work with -1410.
#pragma once

#include <cstddef>

#include "engine/error4catalogue.h"

struct CODE4;

// --- conditions (positive results) -------------------------------------------------------------------
inline constexpr int kRetAfter = 2;            // positioned after the sought key
inline constexpr int kRetEof = 3;              // end of file
inline constexpr int kRetBof = 4;              // beginning of file
inline constexpr int kRetNotFound = 5;         // key (or record) not found
inline constexpr int kRetUnique = 20;          // a unique tag refused a duplicate
inline constexpr int kRetUniqueContinue = 25;  // a unique tag skipped a duplicate
inline constexpr int kRetLocked = 50;          // lock not obtained
inline constexpr int kRetNoCreate = 60;        // create failed quietly
inline constexpr int kRetNoOpen = 70;          // open failed quietly
inline constexpr int kRetNoTag = 80;           // tag does not exist

// --- error codes (texts in the error-code table, error4text) -----------------------------------------
inline constexpr int kErrClose = -10;
inline constexpr int kErrCreate = -20;
inline constexpr int kErrLength = -30;
inline constexpr int kErrLengthSet = -40;
inline constexpr int kErrLock = -50;
inline constexpr int kErrOpen = -60;
inline constexpr int kErrPermission = -61;
inline constexpr int kErrAccess = -62;
inline constexpr int kErrNumFiles = -63;
inline constexpr int kErrFileFind = -64;
inline constexpr int kErrInstance = -69;
inline constexpr int kErrRead = -70;
inline constexpr int kErrRemove = -80;
inline constexpr int kErrRename = -90;
inline constexpr int kErrUnlock = -110;
inline constexpr int kErrWrite = -120;
inline constexpr int kErrData = -200;
inline constexpr int kErrFieldName = -210;
inline constexpr int kErrFieldType = -220;
inline constexpr int kErrRecordLen = -230;
inline constexpr int kErrAppend = -240;
inline constexpr int kErrSeek = -250;
inline constexpr int kErrEntry = -300;
inline constexpr int kErrIndex = -310;
inline constexpr int kErrTagName = -330;
inline constexpr int kErrUnique = -340;
inline constexpr int kErrTagInfo = -350;
inline constexpr int kErrCandidate = -360;
inline constexpr int kErrCommaExpected = -400;
inline constexpr int kErrComplete = -410;
inline constexpr int kErrDataName = -420;
inline constexpr int kErrIifLength = -422;
inline constexpr int kErrNotConstant = -425;
inline constexpr int kErrNumParms = -430;
inline constexpr int kErrOverflow = -440;
inline constexpr int kErrRightMissing = -450;
inline constexpr int kErrTypeSub = -460;
inline constexpr int kErrUnrecFunction = -470;
inline constexpr int kErrUnrecOperator = -480;
inline constexpr int kErrUnrecValue = -490;
inline constexpr int kErrUnterminated = -500;
inline constexpr int kErrTagExpr = -510;
inline constexpr int kErrOpt = -610;
inline constexpr int kErrOptSuspend = -620;
inline constexpr int kErrOptFlush = -630;
inline constexpr int kErrRelate = -710;
inline constexpr int kErrLookupFail = -720;
inline constexpr int kErrRelateRefer = -730;
inline constexpr int kErrInfo = -910;
inline constexpr int kErrMemory = -920;
inline constexpr int kErrParm = -930;
inline constexpr int kErrParmNull = -935;
inline constexpr int kErrResult = -950;
inline constexpr int kErrVerify = -960;
inline constexpr int kErrStruct = -970;
inline constexpr int kErrNotIndex = -1010;
inline constexpr int kErrNotMemo = -1020;
inline constexpr int kErrNotRename = -1030;
inline constexpr int kErrNotWrite = -1040;
inline constexpr int kErrNotAlternateIndex = -1050;
inline constexpr int kErrNotLockHook = -1060;
inline constexpr int kErrNotSupported = -1090;
inline constexpr int kErrVersion = -1095;
inline constexpr int kErrMemoCorrupt = -1110;
inline constexpr int kErrMemoCreate = -1120;
inline constexpr int kErrTransViolation = -1200;
inline constexpr int kErrTrans = -1210;
inline constexpr int kErrRollback = -1220;
inline constexpr int kErrCommit = -1230;
inline constexpr int kErrTransAppend = -1240;
inline constexpr int kErrTransState = -1250;
inline constexpr int kErrCorrupt = -1300;
inline constexpr int kErrConnection = -1310;
inline constexpr int kErrSocket = -1320;
inline constexpr int kErrNet = -1330;
inline constexpr int kErrLoadDll = -1340;
inline constexpr int kErrTimeOut = -1350;
inline constexpr int kErrMessage = -1360;
inline constexpr int kErrPacketLen = -1370;
inline constexpr int kErrPacket = -1380;
inline constexpr int kErrSystem = -1390;
inline constexpr int kErrMax = -1400;
inline constexpr int kErrUnacknowledged = -1410;  // engine in an unacknowledged error state
inline constexpr int kErrNameNotFound = -1420;
inline constexpr int kErrAuthorize = -1430;
inline constexpr int kErrUserId = -1440;
inline constexpr int kErrPassword = -1450;
inline constexpr int kErrTcpAddress = -1460;
inline constexpr int kErrConnectDenied = -1470;
inline constexpr int kErrServer = -2100;
inline constexpr int kErrConfig = -2110;

// The text for unknown codes and locations.
inline constexpr const char kError4Unknown[] = "Invalid or Unknown Error Code";
// The title line of the built-in error box.
inline constexpr const char kError4BoxTitle[] = "KELDRANE ERROR";
// Size of the built-in box's text buffer, terminator included.
inline constexpr std::size_t kError4BoxSize = 256;

// The hook a context may install: called for every error raised in (or dispatched to) it.
using ERROR4HOOK = void (*)(CODE4* c4, int code, int location, const char* text1, const char* text2,
                            const char* text3);

// The last context whose hook was called; sites without a context reach it. Process-wide,
// unguarded (one thread). code4shutdown clears it when it names the context shut down.
extern CODE4* lastHookContext;

// Stores code and location in the context (when given), dispatches with no texts, returns code.
int error4raise(CODE4* c4, int code, int location);
// The same with up to three description texts; the list ends at the first null. Sites reporting a
// file problem pass the file name first.
int error4raiseText(CODE4* c4, int code, int location, const char* text1,
                    const char* text2 = nullptr, const char* text3 = nullptr);
// Hands an error to the context's hook, else to lastHookContext's hook, else to error4show.
void error4dispatch(CODE4* c4, int code, int location, const char* text1, const char* text2,
                    const char* text3);
// The built-in error box: stores code in the context (when given); unless the context's quietErrors
// is set, writes the title line and the box text (error4format) to standard error.
void error4show(CODE4* c4, int code, int location, const char* text1, const char* text2,
                const char* text3);
// Composes the box text into out (kError4BoxSize bytes) and returns its length (terminator not
// counted). Lines end in "\n" (a Linux console's line end):
//   code != 0: "Error #: " + code in 5 places + spaces to 31 characters;
//              "Error #: " + the location's display number in 6 places + " ";
//              the code's text; the location's text;
//   then each text (stopping at the first null, or the first one that does not fit with its "\n").
// Numbers are right-justified; one that does not fit fills its field with "*". Lines that would
// overflow the buffer are cut.
std::size_t error4format(char* out, int code, int location, const char* text1, const char* text2,
                         const char* text3);

// For a negative code, its text in the error-code table; for a location, the text of its catalogue
// entry; kError4Unknown for anything else. Never null.
const char* error4text(int code);
// The display number of a location entry; 0 for anything that is not one.
int error4catalogueNumber(int location);

// Leaving the error state is the caller's decision: set errorCode back to 0.
