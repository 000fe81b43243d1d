#pragma once
// Names of the kernel objects that processes share (mutexes, events, file
// mappings), mapped from Windows names to Linux ones.
//
// Windows finds such an object by its name in the session's namespace, or
// in the machine's when the name starts with "Global\". Here every kind of
// named object maps its name by the same rule (docs/sync.md):
//   - "Global\" selects the machine-wide namespace, "Local\" or no prefix
//     the per-user one; the prefix is not part of the mapped name. Both
//     prefixes are matched exactly as written here.
//   - The rest of the name, as UTF-8, keeps each byte of [A-Za-z0-9_-] and
//     each '.' that is not the first byte; every other byte becomes "%XX"
//     (two upper-case hexadecimal digits).
// The mapped name is therefore never ".", ".." or hidden, holds no '/', and
// two different Windows names never share one (the rule is reversible).
// Names stay case-sensitive, as Windows object names are.

#include <string>
#include <string_view>

#include "platform/core/SystemError.h"
#include "platform/core/UniqueFd.h"

namespace platform {

enum class ObjectNamespace {
    Session, // the user's own: Windows' session namespace
    Global,  // shared by every user of the machine
};

struct MappedObjectName {
    ObjectNamespace space = ObjectNamespace::Session;
    std::string escaped; // a valid file name (at most NAME_MAX bytes)

    friend bool operator==(const MappedObjectName&, const MappedObjectName&) = default;
};

// The escaping half of the rule, on a name without its namespace prefix.
std::string EscapeObjectName(std::string_view utf8Name);

// The whole rule. Fails with EINVAL when nothing is left after the prefix,
// and with ENAMETOOLONG when the escaped name does not fit in a file name.
SystemResult<MappedObjectName> MapObjectName(std::wstring_view name);

// The folder that holds the objects of a namespace. Session: the folder
// "tallow-objects" in the per-user temporary folder, created private (0700)
// when missing. Global: /dev/shm, the machine's POSIX shared memory, which
// must be a directory owned by root that nobody else can rename or remove
// entries of (writable by root alone, or sticky). The error says which check
// failed.
SystemResult<std::string> ObjectFolder(ObjectNamespace space);

// What an object's file is. Each kind has a file name of its own, so a
// mutex and an event of one Windows name are two objects here (Windows
// would refuse the second with ERROR_INVALID_HANDLE).
enum class ObjectKind {
    Lock,    // the flock(2) lock file of a single-instance mutex (NamedMutex)
    Mutex,   // a waitable mutex (Mutex.h)
    Event,   // a named event (Event.h)
    Mapping, // a named file mapping (FileMapping.h)
};

// The file of a named object: in its namespace's folder, the escaped name
// after a prefix of its kind ("mutex@", "event@", "mapping@"; none for a
// lock file), and in the Global namespace after "tallow-global@" as well,
// since /dev/shm is every program's folder (and after the run's tag, in a
// test run: "tallow-global@<tag>@"). '@' never appears in an escaped name or
// a tag, so no two objects share a file.
SystemResult<std::string> ObjectPath(const MappedObjectName& name, ObjectKind kind);

// --- test runs ----------------------------------------------------------------
//
// The machine-wide namespace is the whole machine's: a test that makes the
// controller library's mutex for its printer would share it with every other
// test run, and with real installs, at the same moment. A test run therefore
// gives its machine-wide names a tag of its own. Programs users run never
// have one: only test builds set it (the test executables, and the test-seam
// builds of the programs, which take it from kRunTagVariable). A library
// with its own copy of this code (the controller library) uses the tag of
// the program that loaded it, as the program exports it.

// The environment variable a test run passes its tag on in. Only test builds
// read it.
inline constexpr const char* kRunTagVariable = "TALLOW_TEST_RUN_TAG";

// Sets the tag: 1 to 32 bytes of [A-Za-z0-9_-]. Anything else is refused
// (false) and the tag stays as it was.
bool SetMachineWideRunTag(std::string_view tag);

// The tag in force: the loading program's, else this copy's own; empty
// outside test runs.
std::string_view MachineWideRunTag();

// Opens the file of a named object (`path`, from ObjectPath) with `access`
// (O_RDONLY or O_RDWR) and O_NOFOLLOW, and checks what it found. With
// `create`, a missing file is made (O_EXCL, so the caller knows it made it)
// and a file someone else made in the meantime is opened instead.
//
// Session: a regular file of the effective user that nobody else may open
// (mode 0600). The folder is private, so anything else there is refused
// rather than shared (EPERM, or EINVAL for a file that is not regular).
//
// Global: a machine-wide object serves every local user, as a Windows
// object in the global namespace does, so its file is made with mode 0666
// (set with fchmod: the umask would take bits away) and may belong to
// whichever user made it. A file of ours with another mode (left by an
// older build, or made under a umask) is given 0666 again. What anyone can
// plant in /dev/shm is still refused: a link (ELOOP), a folder (EISDIR),
// anything that is not a regular file (EINVAL). A file we may not open, such
// as another user's with mode 0600, is open's EACCES.
//
// The error is the failed call or check; callers add the path.
SystemResult<UniqueFd> OpenObjectFile(const std::string& path, ObjectNamespace space, int access, bool create);

} // namespace platform
