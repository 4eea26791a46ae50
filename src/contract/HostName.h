#pragma once

#include <QString>
#include <QStringView>

namespace kestravin {

// The one check a host name passes before it may reach the hosts file, which
// root writes: non-empty, at most 253 characters, only ASCII letters, digits,
// '.', '-' and '_', and not starting with '.' or '-'. Case is kept as given.
// Both programs apply it, so a bad name is refused where it enters.
bool isSafeHostName(QStringView host);

// isSafeHostName, and the host's bytes in the same pass: copies `host` to
// `target` (room for host.size() bytes) as the bytes of its characters and
// says whether it is safe; on false the bytes written mean nothing. One scalar
// pass through a table: it compiles to no vector loop, so its speed never
// depends on the vector state a caller left behind (with the upper halves of
// the AVX registers in use, every legacy SSE instruction pays on some
// processors, many times over for short strings).
bool copySafeHostName(char* target, QStringView host);

} // namespace kestravin
