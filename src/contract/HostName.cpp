/*
 * Checks host names against one ASCII table built at compile time, either on its own or while
 * copying the name's bytes out. Both functions reject empty names, names over 253 characters, and
 * names starting with '.' or '-' before looking at any character.
 */
#include "HostName.h"

#include <array>

namespace kestravin {

namespace {

constexpr std::array<bool, 128> hostCharacters = [] {
    std::array<bool, 128> table {};
    for (char c = 'a'; c <= 'z'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[static_cast<unsigned char>(c)] = true;
    for (char c : { '.', '-', '_' })
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

constexpr qsizetype maximumLength = 253;

} // namespace

bool copySafeHostName(char* target, QStringView host)
{
    if (host.isEmpty() || host.size() > maximumLength || host.front() == u'.' || host.front() == u'-')
        return false;
    const char16_t* source = host.utf16();
    const qsizetype length = host.size();
    // Characters beyond ASCII look up the table's entry 0, which is false.
    unsigned allowed = 1;
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#elif defined(__GNUC__) && __GNUC__ >= 14
#pragma GCC novector
#endif
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t u = source[i];
        // The flag is ANDed instead of returning early, so every character is copied and the loop
        // never exits on the data; one disallowed character clears it to 0.
        allowed &= static_cast<unsigned>(hostCharacters[u < 0x80 ? u : 0]);
        // Each UTF-16 unit is cut to one byte, which matches the text only for ASCII; this is why
        // the bytes mean nothing when the result is false.
        target[i] = static_cast<char>(u);
    }
    return allowed != 0;
}

bool isSafeHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > maximumLength)
        return false;
    if (host.front() == u'.' || host.front() == u'-')
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        // The range test comes first, so the 128-entry table is never read past its end.
        if (u >= 0x80 || !hostCharacters[u])
            return false;
    }
    return true;
}

} // namespace kestravin
