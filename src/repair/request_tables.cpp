/*
 * Describes the new indexes of the two request tables: each TAGDEF4 gives a tag name, its key
 * expression, a filter and a uniqueness setting. kRequestTables ties each file name to its tag
 * list and tag count.
 */
#include "repair/request_tables.h"

namespace {

// Duplicate keys of a unique tag: the first record with the key is kept, later ones are skipped.
constexpr short kUniqueSkip = 25;
// Adjacent string literals join at compile time, so each status tag's filter becomes one
// expression text, this prefix followed by ".AND.STATUS=n".
#define KELDRANE_LIVE "RECNO()<>1.AND..NOT.DELETED()"

}  // namespace

const TAGDEF4 kAccountsTags[] = {
    {"KEY", "KEY", KELDRANE_LIVE, kUniqueSkip, 0},
    {"CONTACTKEY", "CONTACTKEY", KELDRANE_LIVE, kUniqueSkip, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

const TAGDEF4 kLogsTags[] = {
    {"KEY", "KEY", KELDRANE_LIVE, kUniqueSkip, 0},
    {"STATUS", "STATUS", KELDRANE_LIVE, 0, 0},
    {"ERROR", "STATUS", KELDRANE_LIVE ".AND.STATUS=0", 0, 0},
    {"PENDPROC", "STATUS", KELDRANE_LIVE ".AND.STATUS=1", 0, 0},
    {"ACTIVE", "STATUS", KELDRANE_LIVE ".AND.STATUS=2", 0, 0},
    {"TRANSFERRED", "STATUS", KELDRANE_LIVE ".AND.STATUS=3", 0, 0},
    {"COMPLETED", "STATUS", KELDRANE_LIVE ".AND.STATUS=4", 0, 0},
    {"VOID", "STATUS", KELDRANE_LIVE ".AND.STATUS=5", 0, 0},
    {"DELETED", "STATUS", KELDRANE_LIVE ".AND.STATUS=9", 0, 0},
    {"SAVED", "STATUS", KELDRANE_LIVE ".AND.STATUS=7", 0, 0},
    {"SPECIAL", "STATUS", KELDRANE_LIVE ".AND.STATUS=6", 0, 0},
    {"ACK", "STATUS", KELDRANE_LIVE ".AND.STATUS=8", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

#undef KELDRANE_LIVE

// tagCount must equal the entries before the null terminator: 2 for accounts and 12 for logs,
// counted from the lists above.
const RequestTable kRequestTables[kRequestTableCount] = {
    {"accounts.dbf", kAccountsTags, 2},
    {"logs.dbf", kLogsTags, 12},
};
