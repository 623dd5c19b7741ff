#pragma once
// Who and where this is: the computer as the system names it, and this user's account on it. The
// system's identity itself is never shown or stored: machine-id(5) asks applications to keep it to
// themselves, so only keyed digests of it leave this file.
#include <filesystem>
#include <string>

namespace ruvarivedo::platform {

// The system's own identifier of this computer (/etc/machine-id, else /var/lib/dbus/machine-id:
// 32 lower-case hexadecimal digits); without either, "host:" and the host name; empty when even
// that is unknown.
std::string system_machine_identity();
// Reads the system identity from `file` first, for a harness that plays another computer.
void set_host_identity_file(std::filesystem::path file);

// This computer for this application: a keyed digest (16 hexadecimal digits) of the system
// identity. Empty when there is none.
std::string host_identity();

// This user's account on this computer: a digest of the system's machine identity, the user id
// and the home folder (32 hexadecimal digits). It differs on another computer, for another user
// or another home.
std::string user_machine_id();

}  // namespace ruvarivedo::platform
