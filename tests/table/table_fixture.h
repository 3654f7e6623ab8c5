// A database directory with its lock files, a session that keeps what it writes, and the database
// held for exclusive use -- the setting every table test starts from.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "db/database.h"
#include "db/test_session.h"
#include "engine/dbf_builder.h"
#include "support/test_support.h"

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ::mkdir(dbPath.c_str(), 0777));
    testsupport::write_file(dbPath + "/session.lok", "");
    testsupport::write_file(dbPath + "/exclude.lok", "");
    db = new DBDatabase(&session, dbPath.c_str());
    ASSERT_TRUE(db->Check(false));
    db->Lock(true);
    ASSERT_TRUE(db->exclusiveUse());
    (void)session.take();
  }
  void TearDown() override { delete db; }

  void writeTable(const std::string& name, const dbftest::DbfBuilder& builder) {
    testsupport::write_file(dbPath + "/" + name, builder.bytes());
  }

  testsupport::TempDir dir;
  std::string dbPath = dir / "@Vorlane";
  TestSession session;
  DBDatabase* db = nullptr;
};
