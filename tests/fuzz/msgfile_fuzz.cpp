// Message database files are text files anybody can edit: parsing any bytes must neither crash nor
// read out of bounds, and translating with what was loaded must stay within its arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/error_format.h"
#include "app/message_file.h"
#include "app/printf_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Corvel::FormatArg args[] = {"text", 42, 3.5, 7u};
  for (const auto& record : Corvel::ParseMessageFile(bytes)) {
    // Every translation is a candidate format of both kinds.
    std::string out;
    (void)Corvel::FormatPrintf(record.text, args, out);
    out.clear();
    (void)Corvel::FormatInserts(record.text, args, out);
    (void)Corvel::PrintfSignature(record.text);
    (void)Corvel::InsertsCompatible(record.key, record.text);
  }
  return 0;
}
