// Keeping the owner, group and permission bits of the files the repair writes (file_ownership.h).
#include "db/file_ownership.h"

#include <cstdio>

#include "app/db_session.h"
#include "app/error.h"
#include "db/database.h"
#include "db/table_copy.h"

// known is true only when plat_owner_of reports no error; otherwise the owner stays as
// default-constructed and must not be read.
DBFileOwner DBOwnerOf(const std::string& path) {
  DBFileOwner found;
  found.known = plat_owner_of(path.c_str(), &found.owner) == PlatErr::none;
  return found;
}

std::string DBOwnerText(const PlatOwner& owner) {
  char user[256];
  char group[256];
  char mode[16];
  plat_user_name(owner.user, user, sizeof user);
  plat_group_name(owner.group, group, sizeof group);
  // Only the permission bits are shown, since the mask drops the file-type and special bits; e.g.
  // a mode of 0100664 prints as "0664".
  std::snprintf(mode, sizeof mode, "%04o", owner.mode & 0777u);
  return std::string("owner ") + user + ", group " + group + " and mode " + mode;
}

std::string DBSiblingPath(const std::string& path, const char* extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot counts only when it falls after the last slash, so "db.v2/orders" becomes
  // "db.v2/orders.fpt" while "db/orders.dbf" becomes "db/orders.fpt".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

namespace {

// This displayed form is the key for both intendedOwners_ and the notices, so a lookup and a
// record of the same file meet under one spelling.
std::string shownPath(const std::string& path) {
  char shown[1024];
  plat_display_path(path.c_str(), shown, sizeof shown);
  return shown;
}

}  // namespace

DBFileOwner DBDatabase::IntendedOwner(const std::string& path) {
  const auto given = intendedOwners_.find(shownPath(path));
  if (given != intendedOwners_.end()) return {true, given->second};
  return DBOwnerOf(path);
}

// The request is stored before it is tried, so IntendedOwner returns it even when the system
// refuses part of it.
void DBDatabase::GiveOwner(const std::string& path, const DBFileOwner& want) {
  if (!want.known) return;
  const std::string shown = shownPath(path);
  intendedOwners_[shown] = want.owner;
  PlatOwner now;
  const PlatErr e = plat_give_owner(path.c_str(), want.owner, &now);
  if (e == PlatErr::none) return;
  // Only an access refusal is warned about; any other error returns without a message.
  if (e != PlatErr::access)
    return;  // no such file (nothing was made), or not a file of ours to judge
  // A linear scan keeps one notice per displayed path, however often the file is given an owner.
  for (const OwnerNotice& n : ownerNotices_) {
    if (n.path == shown) return;  // said once
  }
  char wantUser[256], wantGroup[256], nowUser[256], nowGroup[256], wantMode[16], nowMode[16];
  plat_user_name(want.owner.user, wantUser, sizeof wantUser);
  plat_group_name(want.owner.group, wantGroup, sizeof wantGroup);
  plat_user_name(now.user, nowUser, sizeof nowUser);
  plat_group_name(now.group, nowGroup, sizeof nowGroup);
  std::snprintf(wantMode, sizeof wantMode, "%04o", want.owner.mode & 0777u);
  std::snprintf(nowMode, sizeof nowMode, "%04o", now.mode & 0777u);
  auto* warning = new Corvel::Session::Error_Printf(
      session,
      "*Warning: %s could not be given owner %s, group %s and mode %s; it now has owner %s, group "
      "%s and mode %s",
      shown.c_str(), wantUser, wantGroup, wantMode, nowUser, nowGroup, nowMode);
  warning->kind = Corvel::Session::Error::kWarning;
  delete warning->Report();
  // The notice is kept so that an observer set later by ReportOwnersTo can be told of it.
  ownerNotices_.push_back({shown, DBOwnerText(want.owner), DBOwnerText(now)});
  if (ownerObserver_ != nullptr) {
    const OwnerNotice& n = ownerNotices_.back();
    ownerObserver_->OwnerNotKept(n.path.c_str(), n.wanted, n.now);
  }
}

// The tables are tried in the order given; IntendedOwner lets a table already given an owner in
// this run answer with that request rather than with what is on disk.
DBFileOwner DBDatabase::TablesOwner(const char* const* tables, int count) {
  for (int i = 0; i < count; ++i) {
    const DBFileOwner found = IntendedOwner(std::string(Path()) + "/" + tables[i]);
    if (found.known) return found;
  }
  return {};
}

void DBDatabase::ReportOwnersTo(DBCopyObserver* observer) {
  // Earlier notices are replayed only to a new observer, so setting the same observer again
  // repeats nothing; null stops the reporting.
  if (observer != nullptr && observer != ownerObserver_) {
    for (const OwnerNotice& n : ownerNotices_)
      observer->OwnerNotKept(n.path.c_str(), n.wanted, n.now);
  }
  ownerObserver_ = observer;
}
