#pragma once
// The updater settings compiled into the program: where the release manifest is published and
// the public key every downloaded archive must be signed with.
#include "update/updater.hpp"

namespace ruvarivedo::update {

// The manifest lives on the maker's service ("/desktop/ruvarivedo/latest.json" under the service
// address in use, so a test's own service can publish one).
UpdaterConfig compiled_updater_config();

}  // namespace ruvarivedo::update
