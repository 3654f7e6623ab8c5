// The room a repair needs to work, checked before it changes anything: a directory for temporary
// files where files can be made, and free space in the database directory for the copies.
//
// Both checks only look: the probe file of the temporary directory has no name left once the check
// returns, and nothing else is created or written. Each failure is reported through the session in
// one message that names the directory and the reason.
#pragma once

#include <cstdint>

namespace Corvel {
class Session;
}

// Whether a file can be created in the directory for temporary files (TEMP, TMP or TMPDIR; else the
// current directory), where the index builds put their sort files: one file is created there and
// removed again. False after "*Temporary files cannot be created in %s: %s" with the system's
// reason.
bool DBCheckTempDirectory(Corvel::Session& session);

// The bytes of a table's data file and memo file in `directory` (files found without regard to
// case; a missing file counts 0).
std::uint64_t DBTableBytes(const char* directory, const char* table);

// Whether the file system of `directory` has at least `needed` bytes free. True when the system
// cannot tell how much is free. False after "*There is not enough free space in %s ..." with both
// figures.
bool DBCheckFreeSpace(Corvel::Session& session, const char* directory, std::uint64_t needed);
