// DBTableDatabase: what a table takes from the database it belongs to. The table framework sits below
// the database layer, so it knows its database only through this interface, which DBDatabase
// (db/database.h) implements.
//
// A table reads these while it opens (context, path, exclusive-use condition), reports through the
// session, and removes its files through DeleteTableFiles when it is a temporary table. The database
// outlives every table that names it.
#pragma once

struct CODE4;
class DBSession;

class DBTableDatabase {
 public:
  virtual ~DBTableDatabase() = default;

  // The session's engine context; every table of the database opens its files in it.
  virtual CODE4* Context() const = 0;
  // The full path of the database directory; relative table names are taken in it.
  virtual const char* Path() = 0;
  // Whether tables opened without a sharing flag are opened exclusively.
  virtual bool exclusiveUse() const = 0;
  // The session that reports errors and messages (may be null for a database without one).
  virtual DBSession* Session() const = 0;
  // Removes a table's files: NAME.dbf, then NAME.cdx, then NAME.fpt (the extension of path
  // replaced); a file that does not exist counts as removed. False (after a message) when one could
  // not be removed.
  virtual bool DeleteTableFiles(const char* path) = 0;

 protected:
  DBTableDatabase() = default;
  DBTableDatabase(const DBTableDatabase&) = default;
  DBTableDatabase& operator=(const DBTableDatabase&) = default;
};
