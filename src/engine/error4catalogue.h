// Location entries: where an engine error arose.
//
// Every raising site passes, beside the error code, one location. Locations are positions in two
// catalogues; each entry has a display number (shown on line 2 of the built-in error box) and a text:
//
//   80000 + i   entry i of the internal-condition catalogue: a condition the error code alone does
//               not say ("attempt to write to a read-only file"). kError4ConditionEntries positions.
//   90000 + i   entry i of the operation catalogue: the engine operation that raised the error, by
//               its function name ("file4write"). kError4OperationEntries positions.
//
// Anything else (and a position that has no entry) is not a location: its display number is 0 and
// its text "Invalid or Unknown Error Code".
//
// Location numbers are part of the program's behaviour: the application's table of translated error
// texts keys on some of them (80013 write to a read-only file; 80117 write of a record that does not
// exist; 90058 file create; 90059 file length; 90071 file open; 90072 file optimise; 90075 file write;
// 90076 file lock hook; 90077 file read error; 90078 low-level file create; 90085 flush of a
// sequential write buffer; 90086 sequential write set-up). Never move an entry; add new ones at a free
// position. The lists below are the single source of the constants (loc4::name) and of the tables in
// error4catalogue.cpp, which checks at compile time that positions ascend and stay in range.
//
// Display numbers group the entries by module: 805xx-859xx conditions, 901xx context, 902xx names and
// allocation, 903xx pools and lists, 904xx dates, 905xx conversions, 906xx files, 907xx sequential
// files, 908xx data files, 909xx records, 910xx fields, 911xx memo, 912xx locks, 913xx creation,
// 914xx expression parsing, 915xx evaluation, 916xx index files, 917xx tags, 918xx sorting,
// 919xx index creation.
#pragma once

// Location i of the condition catalogue is kError4ConditionBase + i. These bases are also the
// lower bounds that find_location uses to choose a catalogue and that well_formed uses to check
// it.
inline constexpr int kError4ConditionBase = 80000;
inline constexpr int kError4OperationBase = 90000;
// This counts positions, not rows: the catalogues are sparse, so a position inside the range can
// still have no entry. Raising a count widens the range that well_formed and find_location accept,
// and lowering it below an existing entry's offset fails the build. Example: 80000 + 291 = 80291
// is the first position outside the condition catalogue.
inline constexpr int kError4ConditionEntries = 291;  // positions 80000..80290
// Likewise, 90000 + 522 makes 90521 the last operation position, so a lookup of 90522 returns
// nullptr without searching.
inline constexpr int kError4OperationEntries = 522;  // positions 90000..90521

// X(name, location, display number, text)
#define ERROR4_CONDITIONS(X)                                                                        \
  X(fieldTypeInvalid, 80000, 80501, "invalid field type")                                           \
  X(tempFileCreate, 80012, 80605, "error creating temporary working file")                          \
  X(writeReadOnly, 80013, 80606, "attempt to write to a read-only file")                            \
  X(lengthSetReadOnly, 80014, 80607, "attempt to change file length of a read-only file")           \
  X(lockUnopened, 80015, 80608, "attempt to lock an unopened file")                                 \
  X(fieldTypeUnknown, 80020, 80901, "unknown field type")                                           \
  X(logicalExpected, 80024, 80905, "expecting logical result")                                      \
  X(exprFunction, 80025, 80906, "function")                                                         \
  X(tagAliasReference, 80028, 80909,                                                                \
    "expression for index tag use cannot refer to database alias's")                                \
  X(memoBlockSizeIllegal, 80029, 81101, "'CODE4.memSizeBlock' is an illegal value")                 \
  X(createOpenElsewhere, 80033, 81304, "attempt to create file which is opened by another client")  \
  X(notExclusive, 80035, 81306,                                                                     \
    "cannot create/remove tag/file for non-exclusive opened data handle")                           \
  X(fieldDataIllegal, 80045, 81404, "illegal field data")                                           \
  X(tooManyFields, 80046, 81405, "too many fields")                                                 \
  X(tagNotFound, 80047, 81406, "tag not found")                                                     \
  X(tempCreateFailed, 80048, 81407, "create failed on unnamed temporary file")                      \
  X(tempTooManyFields, 80049, 81408, "too many fields on unnamed temporary file")                   \
  X(fieldFunctionUnsupported, 80050, 81409, "field function not supported for given field type")    \
  X(waitForeverConflict, 80076, 81523, "WAIT4EVER lock conflicts with own local impeding lock")     \
  X(indexCorrupt, 80085, 81606,                                                                     \
    "index file is exclusive, locked, or dos read-only--index file must be corrupt")                \
  X(indexParentMismatch, 80086, 81607,                                                              \
    "index file is exclusive, locked, or dos read-only--parent leaf mismatch invalid")              \
  X(codePageUnsupported, 80089, 81610, "code page unsupported.  foreign language support required") \
  X(indexAlreadyOpen, 80094, 81703, "index file already open")                                      \
  X(rootInvalid, 80105, 81714, "root <= 0L, or typeCode < 32")                                      \
  X(tagCreate, 80110, 82103, "error creating tag")                                                  \
  X(invalidMode, 80114, 82502, "invalid mode")                                                      \
  X(writeNonexistent, 80117, 82601, "attempt to d4write record to a non-existant record")           \
  X(keyTypeInvalid, 80127, 82901, "invalid key type in index file")                                 \
  X(tagTypeWrong, 80128, 82902, "wrong TAG4 type")                                                  \
  X(corruption, 80141, 83805, "database corruption detected")                                       \
  X(headerShort, 80152, 84306, "data file shorter than required header length (corrupt or invalid)") \
  X(accessLevel, 80153, 84307,                                                                      \
    "attempt to get an additional handle on an open data file but with a more restrictive access "  \
    "level not supported")                                                                          \
  X(skipInvalid, 80157, 84801, "skip must be made from valid record number")                        \
  X(exprLengthMismatch, 80167, 84901, "expression length doesn't match tag length")                 \
  X(filterNotLogical, 80169, 84903, "non-logical filter type invalid")                              \
  X(collationUnsupported, 80173, 84907, "unsupported collating sequence")                           \
  X(uniqueFlagInvalid, 80177, 85301, "invalid unique flag data")                                    \
  X(descendFlagInvalid, 80178, 85302, "invalid descending flag data (should be 0 or r4descending)") \
  X(tagExprMissing, 80179, 85303, "tag expression is missing")                                      \
  X(exprSourceTooLong, 80180, 85304, "expression/filter source length > max allowable chars for index") \
  X(dataLockRequired, 80185, 85309, "Unable to obtain required data file lock")                     \
  X(strToKeyInvalid, 80190, 85404, "t4strToKey() returned an invalid result")                       \
  X(zeroParameter, 80199, 85903, "zero paramater unexpected")                                      \
  X(recordLengthZero, 80200, 84310, "record length 0")                                              \
  X(headerLengthMismatch, 80201, 84311, "header length does not agree with the field descriptors")  \
  X(recordLengthMismatch, 80202, 84312, "record length does not agree with the field descriptors")  \
  X(descriptorsUnterminated, 80203, 84313, "field descriptors without their terminator")            \
  X(tooManyRecords, 80204, 84314, "more records than a table can hold")                             \
  X(memoFileMissing, 80205, 81120, "memo fields hold references, but the memo file is missing")

// X(operation, location, display number); the entry's text is the operation's name.
#define ERROR4_OPERATIONS(X)                     \
  X(code4init, 90000, 90101)                     \
  X(code4closeAll, 90001, 90102)                 \
  X(code4shutdown, 90002, 90103)                 \
  X(code4dateFormatSet, 90003, 90104)            \
  X(code4unlock, 90004, 90105)                   \
  X(u4ncpy, 90006, 90201)                        \
  X(u4nameExt, 90007, 90202)                     \
  X(u4nameCurrent, 90008, 90203)                 \
  X(u4namePiece, 90009, 90204)                   \
  X(u4nameDirectory, 90010, 90205)               \
  X(u4nameRetExt, 90011, 90206)                  \
  X(u4nameBuild, 90012, 90207)                   \
  X(u4environ, 90013, 90208)                     \
  X(u4allocZero, 90014, 90209)                   \
  X(u4allocErDefault, 90015, 90210)              \
  X(u4allocAgainDefault, 90016, 90211)           \
  X(mem4createDefault, 90018, 90301)             \
  X(mem4allocDefault, 90019, 90302)              \
  X(mem4allocFor, 90020, 90303)                  \
  X(mem4freeDefault, 90021, 90304)               \
  X(mem4releasePool, 90022, 90305)               \
  X(mem4start, 90023, 90306)                     \
  X(mem4stop, 90024, 90307)                      \
  X(l4addAfter, 90025, 90308)                    \
  X(l4pop, 90026, 90309)                         \
  X(l4remove, 90027, 90310)                      \
  X(date4assign, 90030, 90401)                   \
  X(date4dayOfYear, 90031, 90402)                \
  X(date4formatPicture, 90032, 90403)            \
  X(date4monthDay, 90033, 90404)                 \
  X(date4parsePicture, 90034, 90405)             \
  X(date4toDayNumber, 90035, 90406)              \
  X(date4todayBytes, 90036, 90407)               \
  X(date4todayText, 90037, 90408)                \
  X(c4dtoa45, 90040, 90501)                      \
  X(c4longToText, 90041, 90502)                  \
  X(c4textToDouble, 90042, 90503)                \
  X(c4textToLong, 90043, 90504)                  \
  X(c4trimBlanks, 90044, 90505)                  \
  X(file4close, 90057, 90601)                    \
  X(file4create, 90058, 90602)                   \
  X(filelength, 90059, 90603)                    \
  X(file4flush, 90060, 90604)                    \
  X(file4len, 90061, 90605)                      \
  X(file4lenSet, 90062, 90606)                   \
  X(file4lock, 90063, 90607)                     \
  X(file4lowFlush, 90064, 90608)                 \
  X(file4read, 90065, 90609)                     \
  X(file4readAll, 90066, 90610)                  \
  X(file4readLow, 90067, 90611)                  \
  X(file4refresh, 90068, 90612)                  \
  X(file4tempLow, 90069, 90613)                  \
  X(file4unlock, 90070, 90614)                   \
  X(file4open, 90071, 90615)                     \
  X(file4optimize, 90072, 90616)                 \
  X(file4writeLow, 90073, 90617)                 \
  X(file4remove, 90074, 90618)                   \
  X(file4write, 90075, 90619)                    \
  X(file4lockHook, 90076, 90620)                 \
  X(file4readError, 90077, 90621)                \
  X(file4createLow, 90078, 90622)                \
  X(file4seqRead, 90081, 90701)                  \
  X(file4seqReadAll, 90082, 90702)               \
  X(file4seqReadInit, 90083, 90703)              \
  X(file4seqWrite, 90084, 90704)                 \
  X(file4seqWriteFlush, 90085, 90705)            \
  X(file4seqWriteInit, 90086, 90706)             \
  X(file4seqWriteRepeat, 90087, 90707)           \
  X(d4open, 90090, 90801)                        \
  X(d4close, 90091, 90802)                       \
  X(d4alias, 90092, 90803)                       \
  X(d4field, 90093, 90804)                       \
  X(d4fieldJ, 90094, 90805)                      \
  X(d4fieldNumber, 90095, 90806)                 \
  X(d4numFields, 90096, 90807)                   \
  X(d4recCount, 90097, 90808)                    \
  X(d4recCountLessEq, 90098, 90809)              \
  X(d4flushData, 90099, 90810)                   \
  X(d4validateMemoIds, 90100, 90811)             \
  X(dfile4open, 90101, 90812)                    \
  X(dfile4close, 90102, 90813)                   \
  X(d4append, 90120, 90901)                      \
  X(d4appendStart, 90121, 90902)                 \
  X(d4blank, 90122, 90903)                       \
  X(d4bof, 90123, 90904)                         \
  X(d4bottom, 90124, 90905)                      \
  X(d4changed, 90125, 90906)                     \
  X(d4eof, 90126, 90907)                         \
  X(d4go, 90127, 90908)                          \
  X(d4goEof, 90128, 90909)                       \
  X(d4readOld, 90129, 90910)                     \
  X(d4recNo, 90130, 90911)                       \
  X(d4refreshRecord, 90131, 90912)               \
  X(d4skip, 90132, 90913)                        \
  X(d4top, 90133, 90914)                         \
  X(d4update, 90134, 90915)                      \
  X(d4updateRecord, 90135, 90916)                \
  X(d4write, 90136, 90917)                       \
  X(d4writeData, 90137, 90918)                   \
  X(d4writeKeys, 90138, 90919)                   \
  X(d4unwriteKeys, 90139, 90920)                 \
  X(f4assign, 90150, 91001)                      \
  X(f4assignCurrency, 90151, 91002)              \
  X(f4assignDouble, 90152, 91003)                \
  X(f4assignInt, 90153, 91004)                   \
  X(f4assignLong, 90154, 91005)                  \
  X(f4assignN, 90155, 91006)                     \
  X(f4assignPtr, 90156, 91007)                   \
  X(f4blank, 90157, 91008)                       \
  X(f4currency, 90158, 91009)                    \
  X(f4decimals, 90159, 91010)                    \
  X(f4double, 90160, 91011)                      \
  X(f4int, 90161, 91012)                         \
  X(f4len, 90162, 91013)                         \
  X(f4long, 90163, 91014)                        \
  X(f4null, 90164, 91015)                        \
  X(f4number, 90165, 91016)                      \
  X(f4ptr, 90166, 91017)                         \
  X(f4str, 90167, 91018)                         \
  X(f4type, 90168, 91019)                        \
  X(f4memoLen, 90180, 91101)                     \
  X(f4memoPtr, 90181, 91102)                     \
  X(f4memoRead, 90182, 91103)                    \
  X(f4memoReadLow, 90183, 91104)                 \
  X(f4memoReset, 90184, 91105)                   \
  X(f4memoSetLen, 90185, 91106)                  \
  X(f4memoStore, 90186, 91107)                   \
  X(f4memoStr, 90187, 91108)                     \
  X(memo4fileCreate, 90188, 91109)               \
  X(memo4fileOpen, 90189, 91110)                 \
  X(memo4fileRead, 90190, 91111)                 \
  X(memo4fileWriteBlock, 90191, 91112)           \
  X(memo4fileWritePart, 90192, 91113)            \
  X(memo4fileLock, 90193, 91114)                 \
  X(memo4fileUnlock, 90194, 91115)               \
  X(d4lock, 90210, 91201)                        \
  X(d4lockAll, 90211, 91202)                     \
  X(d4lockAppend, 90212, 91203)                  \
  X(d4lockFile, 90213, 91204)                    \
  X(d4lockTest, 90214, 91205)                    \
  X(d4unlock, 90215, 91206)                      \
  X(d4unlockAppend, 90216, 91207)                \
  X(d4unlockData, 90217, 91208)                  \
  X(d4unlockFile, 90218, 91209)                  \
  X(d4unlockRecord, 90219, 91210)                \
  X(d4unlockRecords, 90220, 91211)               \
  X(index4lock, 90221, 91212)                    \
  X(index4unlock, 90222, 91213)                  \
  X(d4create, 90240, 91301)                      \
  X(dfile4create, 90241, 91302)                  \
  X(expr4parse, 90260, 91401)                    \
  X(expr4parseExpr, 90261, 91402)                \
  X(expr4parseFunction, 90262, 91403)            \
  X(expr4parseValue, 90263, 91404)               \
  X(e4massage, 90264, 91405)                     \
  X(e4addConstant, 90265, 91406)                 \
  X(e4functionAdd, 90266, 91407)                 \
  X(e4getOperator, 90267, 91408)                 \
  X(e4lookup, 90268, 91409)                      \
  X(s4stackPushStr, 90269, 91410)                \
  X(expr4free, 90270, 91411)                     \
  X(expr4vary, 90290, 91501)                     \
  X(expr4key, 90291, 91502)                      \
  X(expr4keyLen, 90292, 91503)                   \
  X(expr4true, 90293, 91504)                     \
  X(expr4context, 90294, 91505)                  \
  X(expr4double, 90295, 91506)                   \
  X(expr4str, 90296, 91507)                      \
  X(i4open, 90320, 91601)                        \
  X(i4close, 90321, 91602)                       \
  X(i4versionCheck, 90322, 91603)                \
  X(index4open, 90323, 91604)                    \
  X(index4close, 90324, 91605)                   \
  X(index4flush, 90325, 91606)                   \
  X(index4extend, 90326, 91607)                  \
  X(index4isProduction, 90327, 91608)            \
  X(d4tag, 90328, 91609)                         \
  X(d4tagDefault, 90329, 91610)                  \
  X(d4tagNext, 90330, 91611)                     \
  X(d4tagPrev, 90331, 91612)                     \
  X(d4tagSelect, 90332, 91613)                   \
  X(tfile4open, 90333, 91614)                    \
  X(tfile4bottom, 90350, 91701)                  \
  X(tfile4go, 90351, 91702)                      \
  X(tfile4key, 90352, 91703)                     \
  X(tfile4recNo, 90353, 91704)                   \
  X(tfile4removeCurrent, 90354, 91705)           \
  X(tfile4seek, 90355, 91706)                    \
  X(tfile4skip, 90356, 91707)                    \
  X(tfile4top, 90357, 91708)                     \
  X(t4add, 90358, 91709)                         \
  X(t4remove, 90359, 91710)                      \
  X(t4skip, 90360, 91711)                        \
  X(t4top, 90361, 91712)                         \
  X(t4bottom, 90362, 91713)                      \
  X(d4seekDouble, 90363, 91714)                  \
  X(d4seekN, 90364, 91715)                       \
  X(sort4init, 90380, 91801)                     \
  X(sort4initSet, 90381, 91802)                  \
  X(sort4initAlloc, 90382, 91803)                \
  X(sort4put, 90383, 91804)                      \
  X(sort4get, 90384, 91805)                      \
  X(sort4getInit, 90385, 91806)                  \
  X(sort4free, 90386, 91807)                     \
  X(i4create, 90400, 91901)                      \
  X(i4reindex, 90401, 91902)

// loc4::<name>: the location number of a condition or operation, for error4raise.
namespace loc4 {
// Expands every list entry into a named constant holding its location; for example,
// loc4::file4write is 90075 and loc4::writeReadOnly is 80013. Conditions and operations share this
// namespace, so a name used in both lists, or twice in one list, is a redefinition and fails to
// compile.
#define ERROR4_CONDITION_CONSTANT(name, location, number, text) inline constexpr int name = location;
// Only the location becomes a constant; the display number and text are found from it later
// through error4catalogueNumber and error4text, so changing either in the list changes what
// callers of those functions see without touching any raising site.
#define ERROR4_OPERATION_CONSTANT(name, location, number) inline constexpr int name = location;
ERROR4_CONDITIONS(ERROR4_CONDITION_CONSTANT)
ERROR4_OPERATIONS(ERROR4_OPERATION_CONSTANT)
#undef ERROR4_CONDITION_CONSTANT
#undef ERROR4_OPERATION_CONSTANT
}  // namespace loc4
