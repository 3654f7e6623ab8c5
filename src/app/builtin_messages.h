// The English message database (messages/msg0409.txt) built into the program, so that every text
// reads in English whatever the language and wherever the message files are: the build writes the
// file's bytes into builtin_messages.cpp in the build folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Corvel {

// The bytes of msg0409.txt as it was when the program was built.
std::string_view BuiltinEnglishMessages();

// Where the tool looks for its message databases, in order: the directory of the program, then the
// share directory of the installation it belongs to (KELDRANE_MESSAGE_SUBDIR below the program's
// directory: "<prefix>/bin/../share/keldrane-reindex"). Empty when the program's path is not known.
std::vector<std::string> MessageDirectories();

}  // namespace Corvel
