// Where a repair resumes: the step that STATE names, checked against what the files of the database
// show (the rule is written down in reindex_tables.h). Reads the files; writes nothing.
#pragma once

#include <string>

enum class ResumeKind {
  asStored,   // the stored state agrees with the files (or the files cannot contradict it)
  fromFiles,  // the files show another step: resume there
  noScratch,  // the stored state installs the scratch table, and there is none: refuse
  unclear,    // the files disagree with the stored state and do not show where to go on: refuse
};

struct ResumeStep {
  ResumeKind kind = ResumeKind::asStored;
  int step = 0;        // the step to run first (asStored and fromFiles)
  std::string reason;  // fromFiles: what the files show, in English words for the account
};

// `database` is the database directory; `stored` the STATE read (0 to 4); `scratch` the scratch
// table's file name in the directory.
ResumeStep DecideResumeStep(const std::string& database, int stored, const char* scratch);
