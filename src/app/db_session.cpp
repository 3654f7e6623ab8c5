#include "app/db_session.h"

#include "app/error_engine.h"
#include "app/progress_display.h"

namespace {

constexpr const char* kDayKeys[7] = {"*=Sunday",   "*=Monday", "*=Tuesday", "*=Wednesday",
                                     "*=Thursday", "*=Friday", "*=Saturday"};
constexpr const char* kMonthKeys[12] = {"*=January", "*=February", "*=March",     "*=April",
                                        "*=May",     "*=June",     "*=July",      "*=August",
                                        "*=September", "*=October", "*=November", "*=December"};
constexpr const char* kShortMonthKeys[12] = {"*=Jan.", "*=Feb.", "*=Mar.", "*=Apr.", "*=May.", "*=Jun.",
                                             "*=Jul.", "*=Aug.", "*=Sep.", "*=Oct.", "*=Nov.", "*=Dec."};

}  // namespace

DBSession::DBSession() {
  errDefaultUnique = 20;
  refuseDuplicateOpen = 0;
  unlockAuto = 2;
  tableCodePage = 3;
  lockRetries = 10;
  // Opening a table to read or check it changes none of its bytes: a record count one off is used as
  // repaired, and the file is rewritten only by the step that rewrites the table.
  openWritesRepairs = 0;
  errorHook = &DBSession::ErrorHook;
  recordCallback = &DBSession::RecordCallback;
}

DBSession::~DBSession() {
  // The parts of the session above this one are gone: errors raised while the engine closes what is
  // still open go to the engine's own report instead of to a half-destroyed session.
  errorHook = nullptr;
  recordCallback = nullptr;
  (void)code4shutdown(this);  // does nothing when the session has shut the engine down already
}

void DBSession::ShutdownEngine() {
  // The context's last error code is of no use once it is gone; errors raised while tables are
  // closed are reported through the hook like any other.
  (void)code4shutdown(this);
  errorHook = nullptr;
  recordCallback = nullptr;
}

DBSession* DBSession::FromContext(CODE4* c4) {
  return c4 != nullptr ? static_cast<DBSession*>(static_cast<Code4*>(c4)) : nullptr;
}

void DBSession::ErrorHook(CODE4* c4, int code, int location, const char* text1, const char* text2,
                          const char* text3) {
  DBSession* session = FromContext(c4);
  if (session == nullptr) return;
  delete (new Error_Engine(session, code, location, text1, text2, text3))->Report();
}

void DBSession::RecordCallback(CODE4* c4) {
  DBSession* session = FromContext(c4);
  if (session == nullptr) return;
  if (Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay()) (void)display->Step();
}

DBSession::EngineNames DBSession::TranslateEngineNames() {
  EngineNames names;
  for (std::size_t i = 0; i < names.days.size(); ++i) names.days[i] = Text(kDayKeys[i]);
  for (std::size_t i = 0; i < names.months.size(); ++i) names.months[i] = Text(kMonthKeys[i]);
  for (std::size_t i = 0; i < names.shortMonths.size(); ++i) names.shortMonths[i] = Text(kShortMonthKeys[i]);
  return names;
}

void DBSession::LoadTexts(int level) {
  if (level <= textsLoaded_) return;
  textsLoaded_ = level;
  StoreEngineNames(TranslateEngineNames());
}
