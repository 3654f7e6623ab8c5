// The database session of the Keldrane tools.
#pragma once

#include "app/db_session.h"

class KDSession : public DBSession {};
