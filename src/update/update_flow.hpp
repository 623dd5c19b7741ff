#pragma once
// The two steps the page drives: the check, which keeps what it found in the UpdateState, and
// the installation of what it kept. Failures are the user's messages, already translated.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/records/app_command_records.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace ruvarivedo::update {

// Refuses when updates are not configured or the installation cannot be replaced; a found
// release replaces the kept one, none empties the slot, a failure leaves it as it was.
std::expected<std::optional<FoundUpdate>, std::string> run_update_check(UpdateState& state, const UpdaterConfig& config,
                                                                         const Installation& installation,
                                                                         std::string_view current_version);

// Takes the kept release out of the slot (whatever follows), downloads and verifies it, then
// swaps it in. Returns the new executable, to be started once this process lets go.
std::expected<std::filesystem::path, std::string> run_update_install(UpdateState& state, const UpdaterConfig& config,
                                                                      const Installation& installation,
                                                                      DownloadControl& control);

// What the page is shown of a found release; none when there is none.
std::optional<records::UpdateInfo> update_info(const std::optional<FoundUpdate>& found);

}  // namespace ruvarivedo::update
