// The owner, group and permission bits of the files a repair replaces and creates.
//
// A database is often shared: its files belong to the application's user, and a group of users may
// write them. A repair run by one of them writes every file anew, and a new file belongs to whoever
// created it, with that user's default bits -- the application could then no longer write its own
// tables. So every file the run replaces takes the owner, group and bits the old file had, and
// every file it creates where there was none takes those of the file it belongs with: an index or
// memo file those of its table's data file, the scratch table those of the table it is a copy of,
// the repair's state table and its account those of the database's tables. The system lets only
// root give a file to another user; an ordinary user can still give it to one of its own groups and
// set its bits. What a file cannot get is reported once (DBDatabase::GiveOwner), naming the file
// and what it has.
#pragma once

#include <string>

#include "platform/platform.h"

// What a file has, or should have; `known` false when there was no file to take it from.
struct DBFileOwner {
  bool known = false;
  PlatOwner owner;
};

// What the file at `path` has now (known false when it does not exist or cannot be looked at).
DBFileOwner DBOwnerOf(const std::string& path);

// An owner as the messages and the account give it: "owner NAME, group NAME and mode 0664" (user
// and group by name when the system knows them, else by number; the bits in octal).
std::string DBOwnerText(const PlatOwner& owner);

// The path of a file of the same table as `path` with another extension (".fpt", ".cdx"): the text
// from the last "." of the last path component replaced, or the extension added.
std::string DBSiblingPath(const std::string& path, const char* extension);
