#include "platform/locale.h"

#include <clocale>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace platform {

namespace {

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

} // namespace

bool UseUtf8CharacterType() {
    if (CodesetIsUtf8())
        return true;
    // A copy: the next setlocale() call may overwrite the string it returns.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string original = current ? current : "C";
    std::string name = original;
    // "de_DE.ISO-8859-15@euro" -> "de_DE"; the C and POSIX locales have a UTF-8 form of their own.
    name = name.substr(0, name.find_first_of(".@"));
    const std::string candidates[] = {
        name == "C" || name == "POSIX" ? std::string("C.UTF-8") : name + ".UTF-8",
        "C.UTF-8",
        "C.utf8",
        "en_US.UTF-8",
    };
    for (const std::string& candidate : candidates) {
        if (std::setlocale(LC_CTYPE, candidate.c_str()) && CodesetIsUtf8())
            return true;
    }
    std::setlocale(LC_CTYPE, original.c_str());
    return false;
}

} // namespace platform
