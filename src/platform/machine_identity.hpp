#pragma once
// Which computer this is, as the system names it. The system's identity itself is never shown or
// stored: machine-id(5) asks applications to keep it to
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

}  // namespace ruvarivedo::platform
