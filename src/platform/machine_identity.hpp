#pragma once
// Who and where this is: the computer as the system names it, and this user's account on it.
#include <string>

namespace ruvarivedo::platform {

// The system's own identifier of this computer (/etc/machine-id, else /var/lib/dbus/machine-id),
// trimmed; without either, "host:" and the host name; empty when even that is unknown.
std::string system_machine_identity();

// This user's account on this computer: a digest of the system's machine identity, the user id
// and the home folder (32 hexadecimal digits). It differs on another computer, for another user
// or another home, and never reveals the machine identity itself, which the system asks
// applications to keep to themselves.
std::string user_machine_id();

}  // namespace ruvarivedo::platform
