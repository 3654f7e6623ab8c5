// The database session: the session that owns the engine context. It sets the context up for this
// system, turns every engine error into an Error_Engine that it reports at once, steps the progress
// display once per record while the engine builds an index, and loads the translated day and month
// names into the engine.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/code4_object.h"
#include "app/error.h"
#include "app/win32_session.h"

class DBDatabase;

class DBSession : public Code4, public virtual Corvel::Win32Session {
 public:
  class Error_Engine;

  // Initialises the engine context and sets: errDefaultUnique 20, refuseDuplicateOpen 0,
  // unlockAuto 2, tableCodePage 3, lockRetries 10, the error hook and the record callback.
  DBSession();
  // Shuts the engine down if the most derived session has not done so, with the hook removed first.
  ~DBSession() override;

  // When level is higher than the level last loaded: translates the day and month names
  // ("*=Sunday" ..., "*=January" ..., "*=Jan." ...) and stores them in the engine's name tables.
  void LoadTexts(int level) override;

  // Closes every table of the context and frees the engine's memory, then removes the hook and the
  // callback. The most derived session calls it from its destructor, while the whole session still
  // exists, so that errors raised while tables are closed are reported through it.
  void ShutdownEngine();

  DBDatabase* GetCurrentDatabase() const { return currentDatabase_; }
  void SetCurrentDatabase(DBDatabase* database) { currentDatabase_ = database; }
  std::int32_t GetTextsLoaded() const { return textsLoaded_; }

  // The session that owns a context with this session's hook installed.
  static DBSession* FromContext(CODE4* c4);
  // The engine's error hook: reports an Error_Engine and deletes it.
  static void ErrorHook(CODE4* c4, int code, int location, const char* text1, const char* text2,
                        const char* text3);
  // The engine's record callback: one Step of the session's progress display, if it has one.
  static void RecordCallback(CODE4* c4);

  // The translated engine names, in the order the engine's name tables keep them.
  struct EngineNames {
    std::array<std::string, 7> days;          // Sunday first
    std::array<std::string, 12> months;       // January first
    std::array<std::string, 12> shortMonths;  // Jan. first
  };
  EngineNames TranslateEngineNames();

 private:
  DBDatabase* currentDatabase_ = nullptr;
  std::int32_t textsLoaded_ = -1;
};

// Hands translated names to the engine's day and month name tables.
void StoreEngineNames(const DBSession::EngineNames& names);
