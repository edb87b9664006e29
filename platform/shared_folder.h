// Folders the suite makes inside a folder a group of users shares (a program folder, a download
// folder): what one member makes there, every member may use, whatever that member's umask, as
// git makes a shared repository's folders (core.sharedRepository=group, adjust_shared_perm).
//
// The rule, for a folder made inside `parent`:
//  - `parent`'s group may write it (and it is not a sticky folder such as /tmp, whose entries are
//    each their owner's): the new folder belongs to `parent`'s group (it is handed over when the
//    maker is a member and it came with another group) and its owner and group may read, write
//    and enter it; it is setgid when `parent` is, so what is made below stays the group's. The
//    rest of the mode (what others may do) is the umask's.
//  - otherwise the umask alone decides, as for any mkdir.
// A folder whose permissions could not be set is removed again: nothing half-shared is left.
// Folders already there are left as they are.
//
// Contract: plain C++ and POSIX, any thread. Results are 0 or the errno of the refusal.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Makes the folder `name` (one name, no '/') inside the open folder `parent` by the rule above.
// 0 when made; EEXIST when something already has the name (left as it is); another errno when
// the folder could not be made or given its permissions (then it is not there).
int MakeSharedFolderAt(int parent, const std::string& name);

// Makes `path` and whichever of its parents are missing, each by the rule above (a parent made
// here is the parent the next one is judged by). 0 when `path` is a folder afterwards (made or
// already there); ENOTDIR when something else is there; otherwise the errno of the part that
// could not be made.
int MakeSharedFolders(const std::string& path);

// Gives the regular file `file` (a descriptor), just made inside the folder `folder`, the
// folder's sharing by the rule above, as git's adjust_shared_perm does for files: where the
// folder is the group's, the file goes to the folder's group (handed over when the maker is a
// member) and the group may read and write it as its owner may; otherwise, or where the group
// cannot be handed over, the umask alone decided. 0 or the errno of a refusal.
int ShareFileLikeFolder(int file, const std::string& folder);

}  // namespace platform
