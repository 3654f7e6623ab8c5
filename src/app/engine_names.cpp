#include "app/db_session.h"

// The engine's day and month name tables belong to the date conversions of the engine, which are not
// part of this library yet: until they are, the translated names stay with the session
// (DBSession::TranslateEngineNames) and this is where they are handed over.
void StoreEngineNames(const DBSession::EngineNames& /*names*/) {}
