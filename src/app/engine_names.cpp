#include <array>

#include "app/db_session.h"
#include "engine/date4.h"

void StoreEngineNames(const DBSession::EngineNames& names) {
  std::array<const char*, 7> days{};
  std::array<const char*, 12> months{};
  std::array<const char*, 12> shortMonths{};
  // The pointers borrow the strings held in names, so they are valid only during this call; the
  // engine copies the texts, as noted below.
  for (std::size_t i = 0; i < days.size(); ++i) days[i] = names.days[i].c_str();
  for (std::size_t i = 0; i < months.size(); ++i) months[i] = names.months[i].c_str();
  for (std::size_t i = 0; i < shortMonths.size(); ++i) shortMonths[i] = names.shortMonths[i].c_str();
  date4namesSet(days.data(), months.data(), shortMonths.data());  // the engine copies them
}
